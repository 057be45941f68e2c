#include "desk/app/service_watch.h"

namespace care::desk {

namespace {

constexpr int kServiceNotRunning = 2004;
constexpr uint32_t kNoServiceMessage = 400;   // the message that result maps to

}  // namespace

ServiceWatch::ServiceWatch(PageHostEvents& events, const StringTable& strings, MessageSeam& messages,
                           QWidget* window)
    : QObject(&events), strings_(strings), messages_(messages), window_(window) {
    connect(&events, &PageHostEvents::ServiceLost, this, &ServiceWatch::OnServiceLost);
    connect(&events, &PageHostEvents::DrivesRefreshed, this, &ServiceWatch::OnServiceBack);
}

QString ServiceWatch::Message() const {
    return QString::fromStdString(strings_.Get(kNoServiceMessage)) +
           QStringLiteral(" (%1)").arg(kServiceNotRunning, 4, 10, QLatin1Char('0'));
}

void ServiceWatch::OnServiceLost() {
    if (told_) return;
    told_ = true;   // before the modal message, whose loop runs the timers
    messages_.Show(window_, Message(), MessageIcon::Error);
}

}  // namespace care::desk
