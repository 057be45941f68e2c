// A storage device that records what reaches it and answers as configured,
// for the sender and builder tests.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/command/drive_access.h"
#include "agent/command/drive_environment.h"
#include "platform/storage/storage.h"

namespace care::test {

using platform::AtaPassThrough;
using platform::ScsiPassThrough;
using platform::TaskFile;

// One request as it reached the device, copied before any answer is written into it, so `data`
// holds what the caller sent (for a data-in request, the buffer before filling). `hasBuffer` is
// taken from the buffer pointer alone, so an empty span with a pointer still counts as a buffer.
struct AtaCall {
    uint16_t flags = 0;
    uint32_t timeout = 0;
    TaskFile current{}, previous{};
    bool hasBuffer = false;
    std::size_t length = 0;
    std::vector<uint8_t> data;   // bytes handed to the device
};

struct ScsiCall {
    // Only the first `cdbLength` bytes of the request's CDB are kept, e.g. 6 bytes for a 6-byte
    // command.
    std::vector<uint8_t> cdb;
    platform::ScsiDirection direction = platform::ScsiDirection::Unspecified;
    uint32_t timeout = 0;
    bool hasBuffer = false;
    std::size_t length = 0;
    std::vector<uint8_t> data;
};

// Sets only the bus type and the removable flag; every other field keeps its default value.
inline platform::DeviceProperty Property(uint32_t bus, bool removable = false) {
    platform::DeviceProperty p;
    p.busType = bus;
    p.removableMedia = removable;
    return p;
}

// Shared through a shared_ptr by the test and every FakeDevice opened over it. The call logs and
// the open count therefore add up across opens, and a field the test changes takes effect on the
// next request.
struct FakeDeviceState {
    std::optional<platform::DeviceProperty> property = Property(platform::kBusSata);
    std::optional<platform::AdapterProperty> adapter = platform::AdapterProperty{128 * 1024, 0};

    // Direct ATA answer.
    bool ataCarried = true;
    // Copied into every carried ATA request as its output registers; `ataAnswer` may still change
    // them afterwards.
    TaskFile ataCurrentOut{0, 0, 0, 0, 0, 0, 0x50, 0};
    TaskFile ataPreviousOut{};
    // Data-in answers fill the buffer with this byte (then dataIn over it).
    uint8_t fill = 0xA5;
    // Laid over the start of the buffer and cut to its size: 4 bytes into a 512-byte buffer leave
    // 508 bytes of `fill`.
    std::vector<uint8_t> dataIn;

    // SCSI answer, unless `scsiAnswer` handles the call.
    bool scsiCarried = true;
    uint8_t scsiStatus = 0;
    std::vector<uint8_t> sense;
    // When unset, the full buffer size is reported as transferred.
    std::optional<uint32_t> transferred;
    // When set, it takes over the whole SCSI answer, `scsiCarried` included. The result then
    // depends only on the status the callback leaves in the request. `callIndex` is this call's
    // index in `scsi`, which is already recorded.
    std::function<void(ScsiPassThrough&, std::size_t callIndex)> scsiAnswer;
    // Runs only on carried requests, after the configured registers and data are in place. The
    // result stays Answered whatever it writes.
    std::function<void(AtaPassThrough&, std::size_t callIndex)> ataAnswer;

    // What a request that is not carried reports.
    platform::PassThroughKind failKind = platform::PassThroughKind::Failed;

    // The calls in the order they arrived; the answer callbacks' `callIndex` points into these.
    std::vector<AtaCall> ata;
    std::vector<ScsiCall> scsi;
    // Raised once per open by the opener that FakeEnvironment builds.
    int opens = 0;
};

class FakeDevice final : public platform::StorageDevice {
public:
    explicit FakeDevice(std::shared_ptr<FakeDeviceState> s) : s_(std::move(s)) {}

    // The call is logged first, so a request that is not carried is still seen. If it is not
    // carried, both output task files are zeroed, the data is left alone and `failKind` is
    // returned. Otherwise the result is Answered whatever status the task file holds.
    platform::PassThroughResult AtaPassThroughDirect(AtaPassThrough& req) override {
        AtaCall call{req.flags, req.timeoutSeconds, req.current, req.previous, req.data.data() != nullptr,
                     req.data.size(), {req.data.begin(), req.data.end()}};
        s_->ata.push_back(call);
        if (!s_->ataCarried) {
            req.current = {};
            req.previous = {};
            return platform::PassThroughResult::Of(s_->failKind);
        }
        if (req.flags & platform::kAtaDataIn) Fill(req.data);
        req.current = s_->ataCurrentOut;
        req.previous = s_->ataPreviousOut;
        if (s_->ataAnswer) s_->ataAnswer(req, s_->ata.size() - 1);
        return platform::PassThroughResult::Of(platform::PassThroughKind::Answered);
    }

    platform::PassThroughResult ScsiPassThroughDirect(ScsiPassThrough& req) override {
        // The call is logged before anything else. `scsiAnswer` wins over `scsiCarried`. A request
        // that is not carried returns `failKind` and its status, sense and transfer fields are
        // left untouched.
        ScsiCall call{{req.cdb.begin(), req.cdb.begin() + req.cdbLength}, req.direction, req.timeoutSeconds,
                      req.data.data() != nullptr, req.data.size(), {req.data.begin(), req.data.end()}};
        s_->scsi.push_back(call);
        if (s_->scsiAnswer) {
            s_->scsiAnswer(req, s_->scsi.size() - 1);
            return ScsiAnswered(req);
        }
        if (!s_->scsiCarried) return platform::PassThroughResult::Of(s_->failKind);
        if (req.direction == platform::ScsiDirection::In) Fill(req.data);
        req.scsiStatus = s_->scsiStatus;
        // The sense length is the configured size, e.g. 18 for FixedSense or 22 for
        // DescriptorSense.
        std::copy(s_->sense.begin(), s_->sense.end(), req.sense.begin());
        req.senseLength = static_cast<uint8_t>(s_->sense.size());
        req.transferred = s_->transferred.value_or(static_cast<uint32_t>(req.data.size()));
        return ScsiAnswered(req);
    }

    // Both property queries are read from the state on each call, so a test can switch the bus
    // type or drop the adapter between calls.
    std::optional<platform::DeviceProperty> QueryDeviceProperty() override { return s_->property; }
    std::optional<platform::AdapterProperty> QueryAdapterProperty() override { return s_->adapter; }
    // There is no device number, geometry, length or partition data, and the block I/O and volume
    // calls all report NotSupported.
    std::optional<platform::DeviceNumber> GetDeviceNumber() override { return std::nullopt; }
    std::optional<platform::Geometry> GetGeometry() override { return std::nullopt; }
    std::optional<uint64_t> GetLength() override { return std::nullopt; }
    std::optional<platform::PartitionInfo> GetPartitionInfo() override { return std::nullopt; }
    std::vector<platform::PartitionInfo> GetPartitionTable() override { return {}; }
    bool UpdateProperties() override { return false; }
    platform::IoError Read(uint64_t, std::span<uint8_t>) override { return platform::IoError::NotSupported; }
    platform::IoError Write(uint64_t, std::span<const uint8_t>) override { return platform::IoError::NotSupported; }
    platform::IoError LockVolume() override { return platform::IoError::NotSupported; }
    platform::IoError DismountVolume() override { return platform::IoError::NotSupported; }
    platform::IoError UnlockVolume() override { return platform::IoError::NotSupported; }

private:
    // The outcome follows the status alone: 0 gives Answered and any other value, e.g. 2, gives
    // Refused.
    static platform::PassThroughResult ScsiAnswered(const ScsiPassThrough& req) {
        return platform::PassThroughResult::Of(req.scsiStatus == 0 ? platform::PassThroughKind::Answered
                                                                   : platform::PassThroughKind::Refused);
    }
    // Data-in answers fill the whole buffer with `fill`, then lay `dataIn` over its start.
    void Fill(std::span<uint8_t> data) {
        std::fill(data.begin(), data.end(), s_->fill);
        std::copy_n(s_->dataIn.begin(), std::min(s_->dataIn.size(), data.size()), data.begin());
    }
    std::shared_ptr<FakeDeviceState> s_;
};

// A fresh folder for CARE_ROOT (named objects of the trace point, drive
// lists), made once per test program and removed at exit. Every call points
// CARE_ROOT at it again, since other tests of the program set and unset it.
inline const std::filesystem::path& TestRoot() {
    // A static local, so it is built on the first call and its destructor runs at program exit.
    // mkdtemp replaces the X's in the writable array. The error_code overload keeps a failed
    // removal from throwing during exit.
    struct Root {
        std::filesystem::path path;
        Root() {
            char tmpl[] = "/tmp/care-command-XXXXXX";
            path = mkdtemp(tmpl);
        }
        ~Root() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    };
    static Root root;
    setenv("CARE_ROOT", root.path.c_str(), 1);
    return root.path;
}

// A supported-drive list with the given UseUSB, in the test root.
inline DriveListFile DriveListWithUseUsb(int useUsb) {
    // The value is part of the file name, so different values get different files in one root,
    // e.g. 0 gives ZelStoDrv-0.ini. Each call rewrites the file.
    const auto path = TestRoot() / ("ZelStoDrv-" + std::to_string(useUsb) + ".ini");
    std::ofstream(path) << "[DRV]\nUseUSB=" << useUsb << "\n";
    return DriveListFile{path, {}};
}

// Every open of any path yields a FakeDevice over `state`.
inline DriveEnvironment FakeEnvironment(std::shared_ptr<FakeDeviceState> state, int useUsb = 1) {
    // The opener ignores the path and holds the state by value, so the state outlives the test's
    // own handle.
    return DriveEnvironment{[state](std::string_view) -> std::unique_ptr<platform::StorageDevice> {
                                ++state->opens;
                                return std::make_unique<FakeDevice>(state);
                            },
                            DriveListWithUseUsb(useUsb), nullptr};
}

// Fixed sizes of sense data as bridges send it.
inline std::vector<uint8_t> DescriptorSense(uint8_t key, uint8_t asc, uint8_t ascq, const TaskFile& current,
                                            const TaskFile& previous = {}, bool extend = false) {
    // An 8-byte header plus one 14-byte descriptor; byte 7 holds the descriptor's length. Key, asc
    // and ascq sit in bytes 1 to 3. In the descriptor, byte 2 is the extend flag. Bytes 4 to 11
    // pair entry i of `previous` with entry i of `current` for i from 1 to 4, the previous byte
    // first. `current[0]`, `current[5]` and `current[6]` stand alone.
    std::vector<uint8_t> s(8 + 14, 0);
    s[0] = 0x72;
    s[1] = key;
    s[2] = asc;
    s[3] = ascq;
    s[7] = 14;
    uint8_t* d = s.data() + 8;
    d[0] = 0x09;
    d[1] = 0x0C;
    d[2] = extend ? 1 : 0;
    d[3] = current[0];
    d[4] = previous[1];
    d[5] = current[1];
    d[6] = previous[2];
    d[7] = current[2];
    d[8] = previous[3];
    d[9] = current[3];
    d[10] = previous[4];
    d[11] = current[4];
    d[12] = current[5];
    d[13] = current[6];
    return s;
}

// 18 bytes with the key in byte 2, unlike byte 1 in DescriptorSense, and asc and ascq in bytes 12
// and 13. Byte 7 holds 10, the bytes after the first 8. No task-file registers are carried.
inline std::vector<uint8_t> FixedSense(uint8_t key, uint8_t asc, uint8_t ascq) {
    std::vector<uint8_t> s(18, 0);
    s[0] = 0x70;
    s[2] = key;
    s[7] = 10;
    s[12] = asc;
    s[13] = ascq;
    return s;
}

}  // namespace care::test
