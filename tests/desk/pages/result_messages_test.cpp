// Result codes as messages: one table over every family, the erase table
// of the task log, and the message form with the code.
#include <gtest/gtest.h>

#include "desk/desk_test_app.h"
#include "desk/pages/result_messages.h"

namespace care::desk {
namespace {

// One expected mapping: a result code, the message id it should give and its severity.
struct Case {
    int code;
    uint32_t id;
    ResultSeverity severity;
};

// ResultCodeToMessageId first looks at the remainder mod 1000: 0 gives 401 and 2 gives 402, both
// information, and 3 gives 403 as an error, in any family. Otherwise it uses the family table, and
// codes no table knows give 406 as an error.
TEST(ResultMessages, JobTableCoversEveryFamily) {
    const Case cases[] = {
        // Remainders first, whatever the family.
        {1000, 401, kSeverityInformation}, {2000, 401, kSeverityInformation}, {5000, 401, kSeverityInformation},
        {0, 401, kSeverityInformation},    {1002, 402, kSeverityInformation}, {2002, 402, kSeverityInformation},
        {4002, 402, kSeverityInformation}, {1003, 403, kSeverityError},       {2003, 403, kSeverityError},
        // Drive command layer.
        {4, 414, kSeverityError}, {5, 415, kSeverityError}, {7, 416, kSeverityError}, {6, 406, kSeverityError},
        // Optimizer, and over-provisioning read as the optimizer.
        {1005, 407, kSeverityError}, {1006, 408, kSeverityError}, {1007, 409, kSeverityError},
        {1008, 412, kSeverityError}, {1009, 410, kSeverityError}, {1010, 411, kSeverityError},
        {1011, 413, kSeverityError}, {1004, 406, kSeverityError}, {4007, 409, kSeverityError},
        {4010, 411, kSeverityError}, {4012, 406, kSeverityError}, {4099, 406, kSeverityError},
        // Service.
        {2004, 400, kSeverityError}, {2005, 404, kSeverityError}, {2006, 405, kSeverityError},
        {2007, 417, kSeverityError}, {255, 406, kSeverityError},
        // Scan.
        {5005, 427, kSeverityError}, {5006, 428, kSeverityError}, {5007, 429, kSeverityError},
        {5008, 430, kSeverityError}, {5009, 431, kSeverityError},
        // Not this table's: erase and USB codes, negative codes.
        {6005, 406, kSeverityError}, {3005, 406, kSeverityError}, {-1, 406, kSeverityError},
    };
    // Message id and severity are compared as a pair; the code is printed to show which case
    // failed.
    for (const Case& c : cases)
        EXPECT_EQ(ResultCodeToMessageId(c.code), (ResultMessage{c.id, c.severity})) << c.code;
}

// The task-log table knows the erase codes 6003 to 6005, and 6002 becomes an error 406 there, not
// the job table's information 402. Optimizer codes such as 1007 fall to 406.
TEST(ResultMessages, EraseTableOfTheTaskLogAndTheUsbTable) {
    const Case cases[] = {
        {6000, 401, kSeverityInformation}, {1000, 401, kSeverityInformation}, {6003, 403, kSeverityError},
        {6004, 422, kSeverityError},       {6005, 433, kSeverityError},       {2006, 405, kSeverityError},
        {4, 414, kSeverityError},          {2005, 404, kSeverityError},       {6002, 406, kSeverityError},
        {255, 406, kSeverityError},        {1007, 406, kSeverityError},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetTaskResultMessage(c.code), (ResultMessage{c.id, c.severity})) << c.code;
        // The USB media's table differs in code 4 alone.
        const uint32_t usb = c.code == 4 ? 421 : c.id;
        EXPECT_EQ(GetUsbResultMessage(c.code), (ResultMessage{usb, c.severity})) << c.code;
    }
}

TEST(ResultMessages, TextCarriesTheCodeAsFourDigitsAndIconFollowsSeverity) {
    const StringTable strings = test::BuiltInStrings();
    // Codes under 1000 are zero-padded to four digits in the parentheses.
    EXPECT_EQ(ResultMessageText(strings, 255), "Unexpected error occurred. (0255)");
    EXPECT_EQ(ResultMessageText(strings, 2005), "Optimization is already running, cannot start. (2005)");
    // The three-argument form formats a message chosen by the caller, here the erase message for
    // 6005; only its opening words are compared.
    EXPECT_EQ(ResultMessageText(strings, GetTaskResultMessage(6005), 6005).left(20), "Secure Erase failed.");
    // The icon follows the severity alone: information for 1002, error for 1007.
    EXPECT_EQ(SeverityIcon(ResultCodeToMessageId(1002).severity), MessageIcon::Information);
    EXPECT_EQ(SeverityIcon(ResultCodeToMessageId(1007).severity), MessageIcon::Error);
}

}  // namespace
}  // namespace care::desk
