#include "desk/pages/task_log_texts.h"

namespace care::desk {

namespace {

constexpr uint32_t kFirstFunction = 572;   // task names of functions 0-8
constexpr int32_t kLastFunction = 8;
constexpr int32_t kLastJobTable = 4;        // functions above use the erase table
constexpr int32_t kLetterMask = 0x40000000;
constexpr int kLetters = 26;

}  // namespace

std::string TaskLogVolumes(int32_t letter) {
    std::string letters;
    if (letter & kLetterMask) {
        for (int i = 0; i < kLetters; ++i) {
            if (!(letter & (1 << i))) continue;
            if (!letters.empty()) letters += ' ';
            letters += static_cast<char>('A' + i);
            letters += ':';
        }
    } else if (letter >= 0 && letter < kLetters) {
        letters = std::string(1, static_cast<char>('A' + letter)) + ':';
    }
    return letters;
}

uint32_t TaskNameId(int32_t function) {
    return function >= 0 && function <= kLastFunction ? kFirstFunction + static_cast<uint32_t>(function) : 0;
}

ResultMessage TaskLogResultMessage(int32_t function, int32_t result) {
    // Read unsigned as the log dialog always has: an unknown function above 8 uses the erase table.
    return static_cast<uint32_t>(function) > kLastJobTable ? GetTaskResultMessage(result)
                                                           : ResultCodeToMessageId(result);
}

}  // namespace care::desk
