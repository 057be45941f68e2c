// carenotifier: the suite's tray program.
#include "notifier/tray_app.h"

int main(int argc, char** argv) {
    return care::notifier::RunTrayProgram(argc, argv, {CARE_VERSION_MAJOR, CARE_VERSION_MINOR});
}
