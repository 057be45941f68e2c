#include "common/object_names.h"

namespace care::names {

std::string RequestEventName(std::string_view serviceName) {
    return "Global\\" + std::string(serviceName) + "Event";
}

std::string RequestBlockName(std::string_view serviceName) {
    return "Global\\" + std::string(serviceName) + "File";
}

std::string AnswerEventName(std::string_view serviceName) {
    return "Global\\" + std::string(serviceName) + "EndEvent";
}

std::string ServiceInstanceMutexName(std::string_view serviceName) {
    return "Global\\" + std::string(serviceName) + "Instance";
}

}  // namespace care::names
