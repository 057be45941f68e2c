#include "common/service_presence.h"

#include "common/app_settings.h"
#include "common/object_names.h"
#include "common/result_codes.h"
#include "platform/objects/named_objects.h"

namespace care {

int IsServiceRunning() {
    return platform::NamedObjectExists(names::RequestEventName(GetAppIniString("ServiceName")))
               ? result::kServiceOk
               : result::kServiceNotRunning;
}

}  // namespace care
