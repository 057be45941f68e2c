// caredesk: checks that it is the only instance, then shows its main window.
#include <QApplication>
#include <QWidget>

#include "common/app_settings.h"
#include "desk/shell/message_seam.h"
#include "desk/shell/string_table.h"
#include "desk/shell/single_instance.h"
#include "resources/strings/builtin_strings.h"

int main(int argc, char** argv) {
    using namespace care::desk;
    QApplication app(argc, argv);
    const StringTable strings = StringTable::ForProgram(care::resources::kCaredeskStrings);
    const QString appName = QString::fromStdString(care::GetAppIniString("AppName"));
    QtMessageSeam messages(appName);

    // A second start hands over to the running instance and ends; that is
    // the user's wish served, so it ends without an error status.
    if (!CheckSingleInstance(strings, messages)) return 0;

    QWidget window;
    window.setWindowTitle(appName);
    const auto lock = InstanceLock::Acquire(QString::fromStdString(care::GetAppIniString("AppMutex")), &window);
    if (!lock) return 1;   // another instance started in between
    window.resize(800, 560);
    window.show();
    return app.exec();
}
