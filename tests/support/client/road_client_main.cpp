// care_road_client CALL ARGS...: makes one call of the client library, as a
// user program would, and reports on descriptor 3 what it gave: the result
// (int32), the answer's length (uint32) and the answer's bytes. The calls:
//   identify DRIVE             SSDSVCGetIdentify: the 512 bytes
//   log-length DRIVE ADDRESS   SSDSVCGetLog without a buffer: the length
//   temperature DRIVE          SSDSVCGetTemperature: the temperature
//   erase DRIVE                SSDSVCEraseUnit, security erase, no volumes
//   set-password DRIVE TEXT    SSDSVCSetPassword
//   usb-write LBA SEED         SSDSVCWriteUSB of 64 sectors of RoadClientSectors(SEED)
// A program of its own (see support/test_program.h), which a test starts
// armed at a named point of its call (CARE_STOP_AT), catches stopped there
// and continues later.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "link/carelink.h"
#include "support/road_client.h"

namespace {

bool Report(int rc, const void* bytes, uint32_t length) {
    const int32_t result = rc;
    return write(3, &result, sizeof result) == sizeof result && write(3, &length, sizeof length) == sizeof length &&
           (length == 0 || write(3, bytes, length) == static_cast<ssize_t>(length));
}

int Number(const char* text) { return static_cast<int>(std::strtol(text, nullptr, 0)); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string call = argv[1];
    const int first = Number(argv[2]);
    if (call == "identify") {
        uint8_t data[512] = {};
        const int rc = SSDSVCGetIdentify(first, data);
        return Report(rc, data, sizeof data) ? 0 : 1;
    }
    if (call == "log-length" && argc == 4) {
        int length = 0;
        const int rc = SSDSVCGetLog(first, static_cast<uint16_t>(Number(argv[3])), &length, nullptr);
        return Report(rc, &length, sizeof length) ? 0 : 1;
    }
    if (call == "temperature") {
        int temperature = 0;
        const int rc = SSDSVCGetTemperature(first, &temperature);
        return Report(rc, &temperature, sizeof temperature) ? 0 : 1;
    }
    if (call == "erase") return Report(SSDSVCEraseUnit(first, 0, 1, 60), nullptr, 0) ? 0 : 1;
    if (call == "set-password" && argc == 4) {
        const int rc = SSDSVCSetPassword(first, argv[3], static_cast<int>(std::strlen(argv[3])));
        return Report(rc, nullptr, 0) ? 0 : 1;
    }
    if (call == "usb-write" && argc == 4) {
        const std::vector<uint8_t> data = care::test::RoadClientSectors(static_cast<uint32_t>(Number(argv[3])));
        const int rc = SSDSVCWriteUSB(static_cast<uint32_t>(first), care::test::kRoadClientSectors, data.data());
        return Report(rc, nullptr, 0) ? 0 : 1;
    }
    return 2;
}
