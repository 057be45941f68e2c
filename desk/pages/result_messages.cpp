/*
 * Maps service result codes to a string id and a severity. ResultCodeToMessageId first checks the
 * remainder mod 100, then folds 40xx into 10xx, then searches kJobCodes. The erase and USB
 * variants check only remainders 0 and 3 before searching their own tables. A code found in no
 * table gives 406 as an error.
 */
#include "desk/pages/result_messages.h"

#include <QApplication>
#include <QStyle>

#include "common/result_codes.h"
#include "desk/shell/string_table.h"

namespace care::desk {

namespace {

struct CodeEntry {
    int code;
    uint32_t stringId;
};

// Every exact code of the jobs' table is an error.
constexpr CodeEntry kJobCodes[] = {
    {4, 414},    {5, 415},    {7, 416},    {1005, 407}, {1006, 408}, {1007, 409}, {1008, 412},
    {1009, 410}, {1010, 411}, {1011, 413}, {2004, 400}, {2005, 404}, {2006, 405}, {2007, 417},
    {5005, 427}, {5006, 428}, {5007, 429}, {5008, 430}, {5009, 431},
};

constexpr CodeEntry kEraseCodes[] = {
    {6004, 422}, {6005, 433}, {2006, 405}, {4, 414}, {2005, 404},
};

// The USB media's table: the erase table with its own text for code 4.
constexpr CodeEntry kUsbCodes[] = {
    {6004, 422}, {6005, 433}, {2006, 405}, {4, 421}, {2005, 404},
};

constexpr uint32_t kUnexpected = 406;

// A linear search where the first match wins. A miss gives kUnexpected with error severity.
template <std::size_t N>
ResultMessage Lookup(const CodeEntry (&table)[N], int code) {
    for (const CodeEntry& e : table)
        if (e.code == code) return {e.stringId, kSeverityError};
    return {kUnexpected, kSeverityError};
}

}  // namespace

ResultMessage ResultCodeToMessageId(int code) {
    // Remainders truncate towards zero, as the codes' families are defined.
    switch (code % 100) {
        case 0: return {401, kSeverityInformation};
        case 2: return {402, kSeverityInformation};
        case 3: return {403, kSeverityError};
        default: break;
    }
    // Over-provisioning reports the optimizer's failures in the 40xx block.
    if (code / 100 == 40) code = 1000 + code % 100;
    return Lookup(kJobCodes, code);
}

ResultMessage GetTaskResultMessage(int code) {
    // Here remainder 2 is not treated as information: 2002 falls through to the lookup and gives
    // 406.
    if (code % 100 == 0) return {401, kSeverityInformation};
    if (code % 100 == 3) return {403, kSeverityError};
    return Lookup(kEraseCodes, code);
}

ResultMessage GetUsbResultMessage(int code) {
    if (code % 100 == 0) return {401, kSeverityInformation};
    if (code % 100 == 3) return {403, kSeverityError};
    return Lookup(kUsbCodes, code);
}

QString ResultMessageText(const StringTable& strings, ResultMessage message, int code) {
    // %04d pads with zeros, so code 5 appears as " (0005)".
    return QString::fromStdString(strings.Get(message.stringId)) + QString::asprintf(" (%04d)", code);
}

QString ResultMessageText(const StringTable& strings, int code) {
    return ResultMessageText(strings, ResultCodeToMessageId(code), code);
}

MessageIcon SeverityIcon(ResultSeverity severity) {
    return severity == kSeverityInformation ? MessageIcon::Information : MessageIcon::Error;
}

QIcon SeverityListIcon(ResultSeverity severity) {
    return QApplication::style()->standardIcon(severity == kSeverityInformation ? QStyle::SP_MessageBoxInformation
                                                                              : QStyle::SP_MessageBoxCritical);
}

}  // namespace care::desk
