// The three senders and the open rules, judged by what reaches the device.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "agent/command/ata_identify.h"
#include "agent/command/drive_handle.h"
#include "agent/command/scsi_commands.h"
#include "fake_device.h"

namespace care::test {
namespace {

using platform::DeviceProperty;

// The 48-bit flag is set after MakeAtaRequest, so the same seven-byte task file and 512-byte-style
// data-in setup serve both the 28-bit and 48-bit cases; callers pass nullptr and 0 to build a
// request with no buffer at all.
_ATA_REQUEST DataInRequest(uint8_t* buffer, uint32_t length, bool ext = false) {
    _ATA_REQUEST r = MakeAtaRequest({0, 1, 0, 0, 0, 0x40, 0x2F}, kDataIn, buffer, length, 10, kSatBlocksIn);
    r.command48Bit = ext;
    return r;
}

class Senders : public ::testing::Test {
protected:
    void SetUp() override { TestRoot(); }

    // Opens a handle on a fake device with the given bus and medium.
    std::unique_ptr<CDriveHandle> OpenOn(uint32_t bus, bool removable, int useUsb, int* openResult = nullptr) {
        // The property must be in the shared state before Open runs, because Open judges bus and
        // removable medium from it; BusTypeQuery later shows the type query also reads it again at
        // call time.
        state->property = Property(bus, removable);
        auto h = std::make_unique<CDriveHandle>(FakeEnvironment(state, useUsb));
        // Open(true, 0) asks for physical drive 0, which the fake answers from `state`; the handle
        // is returned whatever Open gave, so a refused bridge (255) can still be probed.
        const int r = h->Open(true, 0);
        if (openResult) *openResult = r;
        return h;
    }

    // Shared between the fixture and the fake environment: tests set replies here before a send
    // and read back the recorded ATA and SCSI traffic afterwards. Replacing it only affects
    // handles opened after the replacement.
    std::shared_ptr<FakeDeviceState> state = std::make_shared<FakeDeviceState>();
};

TEST_F(Senders, OpenDecidesTheBridgeFromBusAndMedium) {
    struct Row {
        const char* name;
        uint32_t bus;
        bool removable;
        int useUsb;
        int openResult;
        bool bridge;
    };
    // Only a non-removable USB device counts as a bridge; with UseUSB 0 its open still yields a
    // handle but returns 255, while a removable USB medium opens with 0 and no bridge even when
    // UseUSB is 0.
    const Row rows[] = {
        {"sata disk", platform::kBusSata, false, 0, 0, false},
        {"nvme disk", platform::kBusNvme, false, 0, 0, false},
        {"usb bridge allowed", platform::kBusUsb, false, 1, 0, true},
        {"usb bridge refused", platform::kBusUsb, false, 0, 255, true},
        {"usb stick is no bridge", platform::kBusUsb, true, 0, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int openResult = -1;
        auto h = OpenOn(row.bus, row.removable, row.useUsb, &openResult);
        EXPECT_EQ(openResult, row.openResult);
        EXPECT_EQ(h->BehindUsbBridge(), row.bridge);
        EXPECT_TRUE(h->IsOpen());  // a refused bridge keeps its handle open
    }
}

TEST_F(Senders, OpenFailsWithFiveWhenNothingOpens) {
    // An opener that never yields a device, so every open attempt fails regardless of the path it
    // is given.
    CDriveHandle h(DriveEnvironment{[](std::string_view) { return std::unique_ptr<platform::StorageDevice>(); },
                                    DriveListWithUseUsb(1), nullptr});
    // A non-null sentinel, so the check below proves a failed Open writes nullptr back rather than
    // leaving the pointer alone.
    platform::StorageDevice* device = reinterpret_cast<platform::StorageDevice*>(1);
    // 5 is the code for "nothing could be opened"; OpenPath gives the same code for a raw path.
    EXPECT_EQ(h.Open(true, 3, &device), 5);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(h.OpenPath("/dev/nothing"), 5);
}

TEST_F(Senders, OpenFormatsDrivesAndLettersAsDevicePaths) {
    std::vector<std::string> paths;
    // The opener records each path and still fails, so only the path formatting is observed.
    CDriveHandle h(DriveEnvironment{[&](std::string_view p) {
                                        paths.emplace_back(p);
                                        return std::unique_ptr<platform::StorageDevice>();
                                    },
                                    DriveListWithUseUsb(1), nullptr});
    h.Open(true, 12);
    h.Open(false, 2);
    h.OpenPath("/dev/sdz");
    // Trace: Open(true, 12) gives PhysicalDrive12, Open(false, 2) counts letters from A = 0 so 2
    // becomes C:, and OpenPath passes "/dev/sdz" on unchanged.
    EXPECT_EQ(paths, (std::vector<std::string>{"\\\\.\\PhysicalDrive12", "\\\\.\\C:", "/dev/sdz"}));
}

TEST_F(Senders, RefusedBridgeSendsNothing) {
    auto h = OpenOn(platform::kBusUsb, false, 0);
    std::array<uint8_t, 512> id{};
    _ATA_REQUEST r = IdentifyDeviceRequest(id);
    // The refusal happens before any transport: 255 comes back and neither the ATA nor the SCSI
    // record gains an entry.
    EXPECT_EQ(h->AtaPassThrough(r), 255);
    EXPECT_TRUE(state->ata.empty());
    EXPECT_TRUE(state->scsi.empty());
}

TEST_F(Senders, RemovableUsbMediumTakesTheDirectPath) {
    auto h = OpenOn(platform::kBusUsb, true, 0);
    std::array<uint8_t, 512> id{};
    _ATA_REQUEST r = IdentifyDeviceRequest(id);
    // Even with UseUSB 0 the removable medium gets the ATA request directly, not wrapped in a SCSI
    // command.
    h->AtaPassThrough(r);
    EXPECT_EQ(state->ata.size(), 1u);
    EXPECT_TRUE(state->scsi.empty());
}

TEST_F(Senders, ZeroLengthDataInSendsDataInWithoutBuffer) {
    auto h = OpenOn(platform::kBusSata, false, 1);
    // A zero-length, buffer-less data-in request still goes out with the data-in flag, length 0
    // and no buffer pointer, and succeeds.
    _ATA_REQUEST r = DataInRequest(nullptr, 0);
    EXPECT_EQ(h->AtaPassThrough(r), 0);
    ASSERT_EQ(state->ata.size(), 1u);
    EXPECT_TRUE(state->ata[0].flags & platform::kAtaDataIn);
    EXPECT_EQ(state->ata[0].length, 0u);
    EXPECT_FALSE(state->ata[0].hasBuffer);
}

TEST_F(Senders, PreviousTaskFileTravelsOnlyWithA48BitCommand) {
    auto h = OpenOn(platform::kBusSata, false, 1);
    std::array<uint8_t, 512> buf{};
    for (const bool ext : {false, true}) {
        SCOPED_TRACE(ext ? "48-bit" : "28-bit");
        state->ata.clear();
        _ATA_REQUEST r = DataInRequest(buf.data(), 512, ext);
        // Stale bytes in the previous task file: the device must see them only for a 48-bit
        // command.
        const uint8_t stale[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        std::memcpy(r.previousTaskFile, stale, 8);
        h->AtaPassThrough(r);
        ASSERT_EQ(state->ata.size(), 1u);
        // For 48-bit the first seven bytes pass through and the eighth arrives as 0; for 28-bit
        // the whole previous task file arrives zeroed.
        const TaskFile want = ext ? TaskFile{1, 2, 3, 4, 5, 6, 7, 0} : TaskFile{};
        EXPECT_EQ(state->ata[0].previous, want);
        EXPECT_EQ((state->ata[0].flags & platform::kAta48Bit) != 0, ext);
    }
}

TEST_F(Senders, DirectResultsAndReturnedRegisters) {
    auto h = OpenOn(platform::kBusSata, false, 1);
    std::array<uint8_t, 512> buf{};

    // The drive answers: data and registers come back.
    state->ataCurrentOut = {0, 0x01, 0x02, 0x03, 0x04, 0x40, 0x50, 0};
    state->ataPreviousOut = {0, 0x11, 0x12, 0x13, 0x14, 0, 0, 0};
    // The fake writes this byte over data-in buffers; checking the first and last of the 512 bytes
    // shows the whole buffer was copied back.
    state->fill = 0x3C;
    _ATA_REQUEST ok = DataInRequest(buf.data(), 512, true);
    EXPECT_EQ(h->AtaPassThrough(ok), 0);
    EXPECT_EQ(buf[0], 0x3C);
    EXPECT_EQ(buf[511], 0x3C);
    EXPECT_EQ(ok.currentTaskFileOut[kRegStatus], 0x50);
    EXPECT_EQ(ok.currentTaskFileOut[kRegLbaHigh], 0x04);
    EXPECT_EQ(ok.previousTaskFileOut[kRegLbaLow], 0x12);

    // ERR in Status: the drive said no.
    state->ataCurrentOut = {0x04, 0, 0, 0, 0, 0x40, 0x51, 0};
    _ATA_REQUEST err = DataInRequest(buf.data(), 512);
    EXPECT_EQ(h->AtaPassThrough(err), 4);
    EXPECT_EQ(err.currentTaskFileOut[kRegError], 0x04);

    // The request never reached the drive; the caller's buffer is untouched.
    state->ataCarried = false;
    buf.fill(0x77);
    _ATA_REQUEST lost = DataInRequest(buf.data(), 512);
    EXPECT_EQ(h->AtaPassThrough(lost), 7);
    EXPECT_EQ(buf[0], 0x77);
}

TEST_F(Senders, DataOutReachesTheDeviceUnchanged) {
    auto h = OpenOn(platform::kBusSata, false, 1);
    std::vector<uint8_t> payload(1024);
    // i * 7 truncated to a byte gives a pattern that repeats every 256 bytes, so a shifted or
    // shortened copy would not compare equal.
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7);
    _ATA_REQUEST r = MakeAtaRequest({0, 2, 0, 0, 0, 0x40, 0x30}, kDataOut, payload.data(), 1024, 10, kSatBlocksOut);
    EXPECT_EQ(h->AtaPassThrough(r), 0);
    ASSERT_EQ(state->ata.size(), 1u);
    EXPECT_EQ(state->ata[0].data, payload);
}

// A bridge that honours CK_COND ends every such command in CHECK CONDITION
// with the registers in the sense data.
TEST_F(Senders, SatCheckConditionIsJudgedByTheReturnedStatus) {
    struct Row {
        const char* name;
        std::vector<uint8_t> sense;
        int result;
        uint8_t lbaMid;   // returned register, 0 when none is copied
    };
    // Both task files carry LBA mid 0x4F so each passing row can be told apart from "nothing
    // copied" (0); `failed` differs by Error 0x04 and Status 0x51 with ERR set.
    const TaskFile good = {0, 0, 0, 0x4F, 0xC2, 0xA0, 0x50, 0};
    const TaskFile failed = {0x04, 0, 0, 0x4F, 0xC2, 0xA0, 0x51, 0};
    std::vector<uint8_t> fixedRecovered = FixedSense(0x01, 0x00, 0x1D);
    fixedRecovered[3] = 0x00;   // Error
    fixedRecovered[4] = 0x50;   // Status
    fixedRecovered[10] = 0x4F;  // LBA Mid
    // Outcome follows the returned Status, not the sense key: a recovered descriptor or fixed
    // sense with ERR clear gives 0, ERR set gives 4 with registers still copied, and a refusal or
    // empty sense gives 4 with no registers.
    const Row rows[] = {
        {"descriptor, status good", DescriptorSense(0x01, 0x00, 0x1D, good), 0, 0x4F},
        {"descriptor, ERR set", DescriptorSense(0x0B, 0x00, 0x00, failed), 4, 0x4F},
        {"fixed, pass-through information", fixedRecovered, 0, 0x4F},
        {"refused by the bridge", FixedSense(0x05, 0x20, 0x00), 4, 0},
        {"no sense at all", {}, 4, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A non-removable USB device with UseUSB 1 forces the SAT path; `state` is not reset
        // between rows, so each row sets the status and sense it needs.
        auto h = OpenOn(platform::kBusUsb, false, 1);
        // SCSI status 0x02 is CHECK CONDITION, the status every row here ends in.
        state->scsiStatus = 0x02;
        state->sense = row.sense;
        std::array<uint8_t, 512> buf{};
        _ATA_REQUEST r = DataInRequest(buf.data(), 512);
        EXPECT_EQ(h->AtaPassThrough(r), row.result);
        EXPECT_EQ(r.currentTaskFileOut[kRegLbaMid], row.lbaMid);
        // A success hands over the data the bridge read with it.
        if (row.result == 0) {
            EXPECT_EQ(buf[0], state->fill);
        }
    }
}

TEST_F(Senders, SatOtherFailures) {
    auto h = OpenOn(platform::kBusUsb, false, 1);
    std::array<uint8_t, 512> buf{};
    state->scsiStatus = 0x08;  // BUSY
    _ATA_REQUEST busy = DataInRequest(buf.data(), 512);
    // Unlike the direct path's 7, the SAT path collapses both a non-good status such as BUSY and a
    // lost transport into 255.
    EXPECT_EQ(h->AtaPassThrough(busy), 255);
    state->scsiCarried = false;
    _ATA_REQUEST lost = DataInRequest(buf.data(), 512);
    EXPECT_EQ(h->AtaPassThrough(lost), 255);
}

// Whatever kept a request from completing, each path gives its failure code
// (never success, nothing copied back) and the kind stays on the handle.
TEST_F(Senders, EveryFailureKindIsThePathsFailureCode) {
    using K = platform::PassThroughKind;
    struct Path {
        const char* name;
        uint32_t bus;
        int failure;
    };
    // The direct ATA path reports a lost request as 7 and the SAT path as 255; both are run
    // against every kind.
    for (const Path& path : {Path{"direct ATA", platform::kBusSata, 7}, Path{"SAT", platform::kBusUsb, 255}}) {
        for (K kind : {K::NotSupported, K::DeviceGone, K::TimedOut, K::AccessDenied, K::Failed}) {
            SCOPED_TRACE(std::string(path.name) + " kind " + std::to_string(static_cast<int>(kind)));
            // A fresh state per pass keeps earlier sends out of the records, and it must come
            // before OpenOn because the handle is built on whatever `state` holds then.
            state = std::make_shared<FakeDeviceState>();
            state->ataCarried = state->scsiCarried = false;
            state->failKind = kind;
            auto h = OpenOn(path.bus, false, 1);
            std::array<uint8_t, 512> buf{};
            buf.fill(0x77);
            _ATA_REQUEST r = DataInRequest(buf.data(), 512);
            EXPECT_EQ(h->AtaPassThrough(r), path.failure);
            EXPECT_EQ(h->LastKind(), kind);
            EXPECT_EQ(buf[0], 0x77) << "nothing copied back";
            // The unary plus hands EXPECT_EQ a copy of the field's value; the requested length
            // must stay 512 when nothing moved.
            EXPECT_EQ(+r.dataLength, 512u);

            _SCSI_REQUEST scsi{};
            // A six-byte data-in CDB asking for 36 bytes, sent through the same handle to show the
            // SCSI sender also reports 255 and records the kind.
            scsi.cdb[0] = 0x12;
            scsi.cdbLength = 6;
            scsi.direction = kDataIn;
            scsi.dataLength = 36;
            scsi.dataBuffer = buf.data();
            EXPECT_EQ(h->ScsiPassThrough(scsi), 255);
            // No bytes count as returned after a failed SCSI send.
            EXPECT_EQ(+scsi.bytesReturned, 0u);
            EXPECT_EQ(h->LastKind(), kind);
        }
    }
}

TEST_F(Senders, SatDataInStoresTheLengthMoved) {
    auto h = OpenOn(platform::kBusUsb, false, 1);
    std::vector<uint8_t> buf(1024, 0);
    state->fill = 0x5A;
    // The fake reports moving 512 of the 1024 bytes asked for; the call rewrites dataLength to
    // that 512 instead of keeping the request's size.
    state->transferred = 512;
    _ATA_REQUEST r = DataInRequest(buf.data(), 1024);
    EXPECT_EQ(h->AtaPassThrough(r), 0);
    EXPECT_EQ(+r.dataLength, 512u);
    EXPECT_EQ(buf[511], 0x5A);
    EXPECT_EQ(buf[512], 0x00);  // only what moved is copied
}

TEST_F(Senders, ScsiTransferLimitAndDirection) {
    auto h = OpenOn(platform::kBusUsb, true, 1);
    // Adapter maximum of 64 KiB. `big` is 65536 + 512 bytes, i.e. 129 blocks of 512, one block
    // over the limit.
    state->adapter = platform::AdapterProperty{64 * 1024, 0};
    std::vector<uint8_t> big(64 * 1024 + 512);
    auto tooLong = *Read10Request(static_cast<uint16_t>(big.size() / 512), 0, big);
    // The oversized request is rejected with 6 before anything reaches the device.
    EXPECT_EQ(h->ScsiPassThrough(tooLong), 6);
    EXPECT_TRUE(state->scsi.empty());

    // 128 blocks is exactly 65536 bytes, the limit itself, so it is sent and all of it returned.
    auto fits = *Read10Request(128, 0, big);
    EXPECT_EQ(h->ScsiPassThrough(fits), 0);
    EXPECT_EQ(+fits.bytesReturned, 64u * 1024);

    // Anything but data-out goes as data-in, a zero length included.
    _SCSI_REQUEST tur{};
    // An all-zero six-byte CDB with no direction and no buffer.
    tur.cdbLength = 6;
    tur.timeout = 10;
    EXPECT_EQ(h->ScsiPassThrough(tur), 0);
    EXPECT_EQ(state->scsi.back().direction, platform::ScsiDirection::In);
    EXPECT_FALSE(state->scsi.back().hasBuffer);

    // Without an adapter property the limit is unknown, and the same 128-block request that fitted
    // before now fails with 255.
    state->adapter.reset();
    EXPECT_EQ(h->ScsiPassThrough(fits), 255);
}

TEST_F(Senders, ScsiCheckConditionKeepsItsSense) {
    auto h = OpenOn(platform::kBusUsb, true, 1);
    state->scsiStatus = 0x02;
    state->sense = FixedSense(0x05, 0x24, 0x00);
    std::array<uint8_t, 44> inquiry{};
    _SCSI_REQUEST r = InquiryRequest(inquiry);
    // CHECK CONDITION gives 4 and copies the sense into the request: fixed format 0x70, sense key
    // 0x05 at byte 2 and 0x24 at byte 12.
    EXPECT_EQ(h->ScsiPassThrough(r), 4);
    EXPECT_EQ(r.sense[0], 0x70);
    EXPECT_EQ(r.sense[2], 0x05);
    EXPECT_EQ(r.sense[12], 0x24);

    state->scsiStatus = 0x18;  // RESERVATION CONFLICT
    _SCSI_REQUEST other = InquiryRequest(inquiry);
    // A status other than GOOD or CHECK CONDITION yields 255.
    EXPECT_EQ(h->ScsiPassThrough(other), 255);
}

TEST_F(Senders, BusTypeQuery) {
    auto h = OpenOn(platform::kBusNvme, false, 1);
    // The NVMe bus property reads back as 17; with no property the query falls back to 127.
    EXPECT_EQ(GetStorageBusType(*h), 17u);
    state->property.reset();
    EXPECT_EQ(GetStorageBusType(*h), 127u);
    // Never opened, so the bus query gives 127 and the transfer-length query fails with 5.
    CDriveHandle closed(FakeEnvironment(state));
    EXPECT_EQ(GetStorageBusType(closed), 127u);
    uint32_t max = 0;
    EXPECT_EQ(closed.GetMaxTransferLength(max), 5);
}

}  // namespace
}  // namespace care::test
