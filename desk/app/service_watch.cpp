/*
 * Shows the result 2004 message once per loss of the service, and arms it again when the page host
 * reports a drive refresh.
 */
#include "desk/app/service_watch.h"

#include "desk/pages/result_messages.h"

namespace care::desk {

namespace {

constexpr int kServiceNotRunning = 2004;

}  // namespace

// Parented to the events object, so the watch is deleted with it and its connections go with it.
ServiceWatch::ServiceWatch(PageHostEvents& events, const StringTable& strings, MessageSeam& messages,
                           QWidget* window)
    : QObject(&events), strings_(strings), messages_(messages), window_(window) {
    connect(&events, &PageHostEvents::ServiceLost, this, &ServiceWatch::OnServiceLost);
    connect(&events, &PageHostEvents::DrivesRefreshed, this, &ServiceWatch::OnServiceBack);
}

QString ServiceWatch::Message() const {
    return ResultMessageText(strings_, kServiceNotRunning);
}

void ServiceWatch::OnServiceLost() {
    if (told_) return;
    told_ = true;   // before the modal message, whose loop runs the timers
    // window_ is a QPointer, so a window that went away leaves a null parent; the icon follows the
    // severity of 2004's message entry.
    messages_.Show(window_, Message(), SeverityIcon(ResultCodeToMessageId(kServiceNotRunning).severity));
}

}  // namespace care::desk
