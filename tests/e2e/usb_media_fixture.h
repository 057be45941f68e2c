// A running careagent over virtual USB sticks whose partitions are mounted
// from loop devices, with the client side of the USB media requests: the
// list, a whole image written in 64-sector requests, and the letters the
// volumes of a loop device were given.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/usb_media_records.h"
#include "link/carelink.h"
#include "platform/volumes/volumes.h"
#include "support/care_root.h"
#include "support/service_process.h"
#include "support/volume_images.h"

namespace care::test {


inline constexpr uint16_t kRequestSectors = 64;

inline std::u16string EntryPath(const _USB_DRIVE_INFO& e) {
    char16_t path[kUsbPathChars];
    std::memcpy(path, e.devicePath, sizeof path);
    return std::u16string(path, std::find(path, path + kUsbPathChars, u'\0'));
}

inline std::u16string DrivePath(int number) {
    const std::string s = "\\\\.\\PhysicalDrive" + std::to_string(number);
    return std::u16string(s.begin(), s.end());
}

inline std::vector<uint8_t> RandomBytes(std::size_t size, uint32_t seed) {
    std::mt19937 gen(seed);
    std::vector<uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<uint8_t>(gen());
    return bytes;
}

// Writes `image` (whole sectors) from LBA 0 in requests of at most 64
// sectors; the first result that is not 0, else 0.
inline int WriteImageThroughService(const std::vector<uint8_t>& image) {
    const uint32_t sectors = static_cast<uint32_t>(image.size() / 512);
    for (uint32_t lba = 0; lba < sectors; lba += kRequestSectors) {
        const auto n = static_cast<uint16_t>(std::min<uint32_t>(kRequestSectors, sectors - lba));
        if (const int rc = SSDSVCWriteUSB(lba, n, image.data() + std::size_t{lba} * 512); rc != 0) return rc;
    }
    return 0;
}

class UsbMedia : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto reason = MountSkipReason()) GTEST_SKIP() << *reason;
    }

    // A USB stick of `bytes` with one Linux partition at 1 MiB of `sectors`.
    void AddStick(uint64_t bytes, uint64_t sectors = 16384) {
        VirtualDriveSpec stick;
        stick.flavour = "UsbStick";
        stick.model = "Care Flash Stick";
        ASSERT_TRUE(bench.AddDrive(stick, bytes, {{2048, sectors, "83", false}}));
    }

    VolumeBench::Mounted MountExt4(std::size_t drive, std::size_t part = 0) {
        auto mounted = bench.MountPartition(drive, part, VolumeBench::Format::Ext4);
        EXPECT_TRUE(mounted);
        return mounted.value_or(VolumeBench::Mounted{});
    }

    _USB_DRIVE_LIST List() {
        _USB_DRIVE_LIST list{};
        EXPECT_EQ(SSDSVCGetUSBInfo(&list), 6000);
        return list;
    }

    // Letters of the volumes mounted from `device`: bit k for letter 'A' + k.
    static uint32_t LettersOf(const std::filesystem::path& device) {
        uint32_t mask = 0;
        for (const auto& v : platform::ListVolumes())
            if (v.devicePath == device) mask |= 1u << (v.letter - 'A');
        return mask;
    }

    // Whether the loop device can be mounted now (it is unmounted again at once).
    bool CanMount(const std::filesystem::path& device) {
        TestMount probe(device, root.Path() / ("probe" + std::to_string(probes_++)), TestMount::Kind::Ext4);
        return probe.ok();
    }

    CareRoot root;
    VolumeBench bench{root.Path()};
    ServiceProcess service;

private:
    int probes_ = 0;
};

}  // namespace care::test
