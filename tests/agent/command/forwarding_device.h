// A storage device that hands every request to another one. Tests derive
// from it and override only what they alter (a bus type, a command's
// answer, the moment a drive goes away).
#pragma once

#include <memory>
#include <utility>

#include "platform/storage/device.h"

namespace care::test {

// Every override passes its arguments and result straight to the one device it owns. A subclass
// replaces a single method and reaches everything else through Inner().
class ForwardingDevice : public platform::StorageDevice {
public:
    explicit ForwardingDevice(std::unique_ptr<platform::StorageDevice> inner) : inner_(std::move(inner)) {}

    platform::PassThroughResult AtaPassThroughDirect(platform::AtaPassThrough& r) override {
        return inner_->AtaPassThroughDirect(r);
    }
    platform::PassThroughResult ScsiPassThroughDirect(platform::ScsiPassThrough& r) override {
        return inner_->ScsiPassThroughDirect(r);
    }
    // NVMe admin commands and buffer flushes are forwarded too, so a wrapped device keeps that
    // behavior unchanged.
    platform::PassThroughResult NvmeAdminPassThrough(platform::NvmeAdminCommand& c) override {
        return inner_->NvmeAdminPassThrough(c);
    }
    std::optional<platform::DeviceProperty> QueryDeviceProperty() override { return inner_->QueryDeviceProperty(); }
    std::optional<platform::AdapterProperty> QueryAdapterProperty() override { return inner_->QueryAdapterProperty(); }
    std::optional<platform::DeviceNumber> GetDeviceNumber() override { return inner_->GetDeviceNumber(); }
    std::optional<platform::Geometry> GetGeometry() override { return inner_->GetGeometry(); }
    std::optional<uint64_t> GetLength() override { return inner_->GetLength(); }
    std::optional<platform::PartitionInfo> GetPartitionInfo() override { return inner_->GetPartitionInfo(); }
    std::vector<platform::PartitionInfo> GetPartitionTable() override { return inner_->GetPartitionTable(); }
    bool UpdateProperties() override { return inner_->UpdateProperties(); }
    platform::IoError Read(uint64_t o, std::span<uint8_t> b) override { return inner_->Read(o, b); }
    platform::IoError Write(uint64_t o, std::span<const uint8_t> b) override { return inner_->Write(o, b); }
    platform::IoError LockVolume() override { return inner_->LockVolume(); }
    platform::IoError DismountVolume() override { return inner_->DismountVolume(); }
    platform::IoError UnlockVolume() override { return inner_->UnlockVolume(); }
    platform::IoError FlushVolumeBuffers() override { return inner_->FlushVolumeBuffers(); }

protected:
    // Lets an override ask the wrapped device first and then alter its answer, such as taking its
    // property and changing only the bus type. The inner device must not be null, since this and
    // every forwarding call dereference it unchecked.
    platform::StorageDevice& Inner() { return *inner_; }

private:
    // Owned here and destroyed with the wrapper.
    std::unique_ptr<platform::StorageDevice> inner_;
};

}  // namespace care::test
