// Moved to desk/shell/ so the tray program shares it; kept for code that
// still includes it from here.
#pragma once
#include "desk/shell/drive_info_ex.h"
