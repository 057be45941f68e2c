#include "common/erase_password.h"

#include "common/app_settings.h"

namespace care {

namespace {
constexpr char kDefaultErasePassword[] = "keyvault-QMVRLXN-DRV";
}  // namespace

std::string ErasePassword() {
    std::string value = GetAppIniString("ErasePassword");
    return value.empty() ? std::string(kDefaultErasePassword) : value;
}

}  // namespace care
