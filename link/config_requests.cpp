// Requests of the system settings (DIPM, prefetch).
#include <cstring>

#include "common/request_records.h"
#include "link/carelink.h"
#include "link/request_call.h"

using namespace care;
using namespace care::link;

extern "C" {

// Copied whenever the service answered.
int SSDSVCGetConfig(int config[5]) {
    return CallService(Trace::Pass, [&] {
        auto r = NewRecord<ConfigRequest>(kReqGetConfig);
        const Answer a = Send(r);
        if (a.Delivered()) std::memcpy(config, &r.config, sizeof r.config);
        return a.Result();
    });
}

int SSDSVCSetConfig(const int config[5]) {
    return CallService(Trace::Pass, [&] {
        auto r = NewRecord<ConfigRequest>(kReqSetConfig);
        std::memcpy(&r.config, config, sizeof r.config);
        return Send(r).Result();
    });
}

}  // extern "C"
