#include "agent/host/service_main.h"

int main(int argc, char** argv) { return care::host::ServiceProgramMain(argc, argv); }
