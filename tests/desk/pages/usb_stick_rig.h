// A running careagent over virtual USB sticks, each with one ext4 volume
// mounted (the service lists only sticks with a volume letter), and the
// pieces the USB pages' tests read the sticks back with.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "desk/pages/scripted_host.h"
#include "desk/pages/usb_media_page.h"
#include "support/care_root.h"
#include "support/service_process.h"
#include "support/volume_images.h"

namespace care::desk::test {

namespace fs = std::filesystem;
using care::test::RunTool;
using care::test::VirtualDriveSpec;
using care::test::VolumeBench;

inline std::string Md5(const fs::path& file) { return RunTool({"md5sum", file.string()}).out.substr(0, 32); }

struct StickRig {
    // A stick of `bytes` named `model` with an ext4 volume at 1 MiB.
    VirtualDriveSpec& AddStick(uint64_t bytes, const std::string& model) {
        VirtualDriveSpec s;
        s.flavour = "UsbStick";
        s.model = model;
        s.image = root.Path() / ("stick" + std::to_string(sticks.size()) + ".img");
        s.capacity = bytes;
        s.extra = {"Serial=STK" + std::to_string(sticks.size())};
        EXPECT_TRUE(bench.AddDrive(s, bytes, {{2048, 16384, "83", false}}));
        mounts.push_back(bench.MountPartition(sticks.size(), 0, VolumeBench::Format::Ext4).value_or(VolumeBench::Mounted{}));
        EXPECT_FALSE(mounts.back().mountPoint.empty());
        sticks.push_back(s);
        return sticks.back();
    }

    // Runs the page from Start to its end message; false when no run began.
    static bool Run(CUsbMediaPage& page) {
        page.OnStart();
        if (!page.Running()) return false;
        return ProcessEventsUntil([&] { return !page.Running(); }, 300000);
    }

    care::test::CareRoot root;
    VolumeBench bench{root.Path()};
    std::vector<VirtualDriveSpec> sticks;
    std::vector<VolumeBench::Mounted> mounts;
    care::test::ServiceProcess service;
};

}  // namespace care::desk::test
