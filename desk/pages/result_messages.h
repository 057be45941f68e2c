// Service result codes as messages, for every job page and the task log:
// which string tells the user what a code means, whether it is an error,
// the message text with the code appended, and the icon that goes with it.
#pragma once

#include <QIcon>
#include <QString>

#include <cstdint>

#include "desk/shell/message_seam.h"

namespace care::desk {

class StringTable;

enum ResultSeverity { kSeverityInformation = 0, kSeverityError = 1 };

struct ResultMessage {
    uint32_t stringId;
    ResultSeverity severity;
    bool operator==(const ResultMessage&) const = default;
};

// The jobs' table (optimizer, over-provisioning, scan, service refusals):
// remainders 0 (401), 2 (402) and 3 (403) first, then 40xx read as 10xx,
// then the exact codes; anything else is 406, an error.
ResultMessage ResultCodeToMessageId(int code);

// The erase jobs' table used by the task log for functions above 4.
ResultMessage GetTaskResultMessage(int code);

// The USB media pages' table (bootable media, restore): the erase table
// with 421 for code 4.
ResultMessage GetUsbResultMessage(int code);

// "<text of the message> (%04d)" with the code.
QString ResultMessageText(const StringTable& strings, ResultMessage message, int code);
// The same for the jobs' table.
QString ResultMessageText(const StringTable& strings, int code);

// The message box icon and the list icon of a severity.
MessageIcon SeverityIcon(ResultSeverity severity);
QIcon SeverityListIcon(ResultSeverity severity);

}  // namespace care::desk
