// carenotifier: the suite's tray program.
#include "common/program_version.h"
#include "notifier/tray_app.h"

int main(int argc, char** argv) {
    return care::notifier::RunTrayProgram(argc, argv, {care::kFileVersionMajor, care::kFileVersionMinor});
}
