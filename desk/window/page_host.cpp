#include "desk/window/page_host.h"
