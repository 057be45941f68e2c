// Tells the user, once, that the service went away while the window is open
// (a request answered 2004), instead of leaving them acting on drive data the
// service no longer stands behind. Made beside the main window over its page
// host's events.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "desk/shell/message_seam.h"
#include "desk/shell/string_table.h"
#include "desk/window/page_host.h"

namespace care::desk {

class ServiceWatch : public QObject {
    Q_OBJECT

public:
    // `window` parents the message box; it may be null or go away first.
    // Follows `events`: ServiceLost tells the user, a later DrivesRefreshed
    // (a read the service answered) means it is back.
    ServiceWatch(PageHostEvents& events, const StringTable& strings, MessageSeam& messages, QWidget* window);

    // The message of result 2004 with the code, as the pages show a refused request,
    // once per loss: losses reported again before the service is back, also
    // from timers firing inside the message's modal loop, show nothing.
    void OnServiceLost();
    void OnServiceBack() { told_ = false; }

    // The text shown.
    QString Message() const;

private:
    const StringTable& strings_;
    MessageSeam& messages_;
    QPointer<QWidget> window_;
    bool told_ = false;
};

}  // namespace care::desk
