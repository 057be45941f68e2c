// TRUSTED RECEIVE/SEND (5Ch-5Fh) sent as SECURITY PROTOCOL IN/OUT (A2h/B5h).
//
// libata refuses these ATA commands as ATA PASS-THROUGH unless the kernel is
// booted with libata.allow_tpm=1, but translates SECURITY PROTOCOL IN/OUT
// into them for a device that reports trusted computing (IDENTIFY word 48);
// an NVMe namespace takes the same CDBs as Security Receive/Send. So the
// direct ATA path carries the task file of a trusted command this way.
#pragma once

#include <functional>

#include "platform/storage/device.h"

namespace care::platform {

bool IsTrustedAtaCommand(const AtaPassThrough& req);

// The SECURITY PROTOCOL IN/OUT command for a trusted task file: Features is
// the protocol, LBA High:Mid the protocol-specific value, Count (with LBA Low
// above it) the length in 512-byte blocks.
ScsiPassThrough SecurityProtocolFor(const AtaPassThrough& req);

// Sends the request's trusted command through `sendScsi` and fills the
// returned registers: DRDY when the device completed it, ERR with ABRT when
// it ended it with sense. ILLEGAL REQUEST means no trusted computing behind
// the device (or no translation): NotSupported.
PassThroughResult SendTrustedAsSecurityProtocol(AtaPassThrough& req,
                                                const std::function<PassThroughResult(ScsiPassThrough&)>& sendScsi);

}  // namespace care::platform
