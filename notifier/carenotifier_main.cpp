// carenotifier: the suite's tray program.
#include "common/program_version.h"
#include "notifier/tray_app.h"
#include "platform/system/runtime_dir.h"

int main(int argc, char** argv) {
    // As caredesk: sessions without a login manager have no runtime folder,
    // and both programs must agree on the one that holds their locks.
    care::platform::UsePrivateRuntimeDirWhenUnset();
    return care::notifier::RunTrayProgram(argc, argv, {care::kFileVersionMajor, care::kFileVersionMinor});
}
