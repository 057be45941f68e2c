#include "desk/decode/local_time_text.h"

#include <langinfo.h>
#include <locale.h>

#include <string_view>

namespace care::desk {

namespace {

// The user's locale for the call; the C locale when the environment names
// one that is not installed.
class UserLocale {
public:
    UserLocale() : locale_(newlocale(LC_ALL_MASK, "", nullptr)) {
        if (!locale_) locale_ = newlocale(LC_ALL_MASK, "C", nullptr);
    }
    ~UserLocale() {
        if (locale_) freelocale(locale_);
    }
    UserLocale(const UserLocale&) = delete;
    UserLocale& operator=(const UserLocale&) = delete;
    locale_t Get() const { return locale_; }

private:
    locale_t locale_;
};

std::string Format(const std::tm& time, const std::string& format, locale_t locale) {
    char text[128];
    const std::size_t n = strftime_l(text, sizeof text, format.c_str(), &time, locale);
    return std::string(text, n);
}

// The locale's time format with its seconds field and the separator before
// it taken out.
std::string WithoutSeconds(std::string format) {
    for (std::string_view seconds : {":%S", ".%S", "%S"}) {
        const std::size_t at = format.find(seconds);
        if (at != std::string::npos) {
            format.erase(at, seconds.size());
            break;
        }
    }
    return format;
}

}  // namespace

std::string ShortDateText(const std::tm& time) {
    const UserLocale locale;
    return Format(time, "%x", locale.Get());
}

std::string TimeNoSecondsText(const std::tm& time) {
    const UserLocale locale;
    std::string format = nl_langinfo_l(T_FMT, locale.Get());
    if (format == "%r" || format.empty()) format = nl_langinfo_l(T_FMT_AMPM, locale.Get());
    if (format == "%T" || format.empty()) format = "%H:%M:%S";
    return Format(time, WithoutSeconds(format), locale.Get());
}

}  // namespace care::desk
