// Names of the objects shared between the suite's processes.
#pragma once

#include <string>
#include <string_view>

namespace care::names {

inline constexpr std::string_view kClientMutex = "Global\\ZelSVCcMutex";
inline constexpr std::string_view kJobMutex = "Global\\CorvixPDoing2014";
inline constexpr std::string_view kDestructiveWorkMutex = "Global\\BrevixSeriousDoing2015";
inline constexpr std::string_view kDeviceSemaphore = "SemaphoreDevice2012";
inline constexpr std::string_view kLogMutex = "Global\\ZelmarkLOGCTRLMutex7003";
inline constexpr std::string_view kScheduleMutex = "Global\\ZelmarkScheduleMutex7003";
inline constexpr std::string_view kTraceMutex = "Global\\Riririd";

// Per-service objects, formed from the [App] ServiceName.
std::string RequestEventName(std::string_view serviceName);   // "Global\%sEvent"
std::string RequestBlockName(std::string_view serviceName);   // "Global\%sFile"
std::string AnswerEventName(std::string_view serviceName);    // "Global\%sEndEvent"
// Held by the running service so a second instance knows to step back.
std::string ServiceInstanceMutexName(std::string_view serviceName);   // "Global\%sInstance"

}  // namespace care::names
