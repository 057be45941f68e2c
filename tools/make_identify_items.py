#!/usr/bin/env python3
"""Writes the IDENTIFY viewer's row table (desk/decode/identify_table.inc)
and its description strings (ids 2000-2346, printed for
resources/strings/caredesk.txt) from the IDENTIFY DEVICE data layout of the
ATA command set below.

Rows: ('W', first word, word count, description[, flags]) a word row;
('B', high bit, bit count, description) a bit row of the word above;
('E', description) an explanatory line of the word above.
Flags: 's' ATA string, 'm' most significant word first."""
import sys

OBS, RET, RES, ONE, ZERO = "Obsolete", "Retired", "Reserved", "Shall be set to one", "Shall be cleared to zero"
FIXED = {OBS: 2340, RET: 2341, RES: 2342, ONE: 2343, ZERO: 2344}


def feature_word_82(word, state):
    """Word 82 (supported) and its twin 85 (enabled)."""
    title = "Commands and feature sets supported" + (" or enabled" if state == "enabled" else "")
    return [
        ('W', word, 1, title),
        ('B', 15, 1, OBS),
        ('B', 14, 1, "1 = The NOP command is supported"),
        ('B', 13, 1, "1 = The READ BUFFER command is supported"),
        ('B', 12, 1, "1 = The WRITE BUFFER command is supported"),
        ('B', 11, 2, OBS),
        ('B', 9, 1, ZERO),
        ('B', 8, 2, OBS),
        ('B', 6, 1, f"1 = Read look-ahead is {state}"),
        ('B', 5, 1, f"1 = The volatile write cache is {state}"),
        ('B', 4, 1, ZERO),
        ('B', 3, 1, ONE),
        ('B', 2, 1, OBS),
        ('B', 1, 1, f"1 = The Security feature set is {state}"),
        ('B', 0, 1, f"1 = The SMART feature set is {state}"),
    ]


def feature_word_83(word, enabled):
    """Word 83 (supported) and its twin 86 (enabled)."""
    state = "enabled" if enabled else "supported"
    return [
        ('W', word, 1, "Commands and feature sets supported" + (" or enabled" if enabled else "")),
        ('B', 15, 1, "1 = Words 119-120 are valid" if enabled else ZERO),
        ('B', 14, 1, RES if enabled else ONE),
        ('B', 13, 1, "1 = The FLUSH CACHE EXT command is supported"),
        ('B', 12, 1, ONE),
        ('B', 11, 1, OBS),
        ('B', 10, 1, "1 = The 48-bit Address feature set is supported"),
        ('B', 9, 3, OBS),
        ('B', 6, 1, "1 = The SET FEATURES subcommand is required to spin-up after power-up"),
        ('B', 5, 1, f"1 = The PUIS feature set is {state}"),
        ('B', 4, 1, OBS),
        ('B', 3, 1, f"1 = The APM feature set is {state}"),
        ('B', 2, 1, "Reserved for CFA"),
        ('B', 1, 1, OBS),
        ('B', 0, 1, "1 = The DOWNLOAD MICROCODE command is supported"),
    ]


def feature_word_84(word, enabled):
    """Word 84 (supported) and its twin 87 (enabled)."""
    middle = ([('B', 4, 2, OBS), ('B', 2, 1, "1 = The media serial number field is valid")] if enabled else
              [('B', 4, 1, "1 = The Streaming feature set is supported"), ('B', 3, 1, OBS), ('B', 2, 1, RES)])
    return [
        ('W', word, 1, "Commands and feature sets supported" + (" or enabled" if enabled else "")),
        ('B', 15, 1, ZERO),
        ('B', 14, 1, ONE),
        ('B', 13, 1, "1 = The IDLE IMMEDIATE command with UNLOAD feature is supported"),
        ('B', 12, 4, OBS),
        ('B', 8, 1, "1 = The World Wide Name is supported"),
        ('B', 7, 1, OBS),
        ('B', 6, 1, "1 = The WRITE DMA FUA EXT command is supported"),
        ('B', 5, 1, "1 = The GPL feature set is supported"),
    ] + middle + [
        ('B', 1, 1, "1 = The SMART self-test is supported"),
        ('B', 0, 1, "1 = SMART error logging is supported"),
    ]


def feature_word_119(word, enabled):
    """Word 119 (supported) and its twin 120 (enabled)."""
    state = "enabled" if enabled else "supported"
    return [
        ('W', word, 1, "Commands and feature sets supported" + (" or enabled" if enabled else "")),
        ('B', 15, 1, ZERO),
        ('B', 14, 1, ONE),
        ('B', 13, 4, RES),
        ('B', 9, 1, f"1 = The DSN feature set is {state}"),
        ('B', 8, 1, RES if enabled else "1 = The Accessible Max Address Configuration feature set is supported"),
        ('B', 7, 1, f"1 = The EPC feature set is {state}"),
        ('B', 6, 1, f"1 = The Sense Data Reporting feature set is {state}"),
        ('B', 5, 1, f"1 = The Free-fall Control feature set is {state}"),
        ('B', 4, 1, "1 = Download Microcode mode 3 is supported"),
        ('B', 3, 1, "1 = The READ LOG DMA EXT and WRITE LOG DMA EXT commands are supported"),
        ('B', 2, 1, "1 = The WRITE UNCORRECTABLE EXT command is supported"),
        ('B', 1, 1, f"1 = The Write-Read-Verify feature set is {state}"),
        ('B', 0, 1, OBS),
    ]


ROWS = [
    ('W', 0, 1, "General configuration"),
    ('B', 15, 1, "0 = ATA device"),
    ('B', 14, 7, RET),
    ('B', 7, 2, OBS),
    ('B', 5, 3, RET),
    ('B', 2, 1, "1 = Response incomplete"),
    ('B', 1, 1, RET),
    ('B', 0, 1, RES),
    ('W', 1, 1, OBS),
    ('W', 2, 1, "Specific configuration"),
    ('W', 3, 1, OBS),
    ('W', 4, 1, RET),
    ('W', 5, 1, RET),
    ('W', 6, 1, OBS),
    ('W', 7, 2, "Reserved for CFA"),
    ('W', 9, 1, RET),
    ('W', 10, 10, "Serial number", 's'),
    ('W', 20, 1, RET),
    ('W', 21, 1, RET),
    ('W', 22, 1, OBS),
    ('W', 23, 4, "Firmware revision", 's'),
    ('W', 27, 20, "Model number", 's'),
    ('W', 47, 1, "READ/WRITE MULTIPLE support"),
    ('B', 15, 8, "80h"),
    ('B', 7, 8, "Maximum number of logical sectors per DRQ data block"),
    ('E', "00h = Reserved"),
    ('E', "01h-10h = Maximum number of logical sectors that can be transferred per interrupt on READ/WRITE MULTIPLE commands"),
    ('E', "11h-FFh = Reserved"),
    ('W', 48, 1, "Trusted Computing feature set options"),
    ('B', 15, 1, ZERO),
    ('B', 14, 1, ONE),
    ('B', 13, 13, "Reserved for the Trusted Computing Group"),
    ('B', 0, 1, "1 = The Trusted Computing feature set is supported"),
    ('W', 49, 1, "Capabilities"),
    ('B', 15, 2, "Reserved for the IDENTIFY PACKET DEVICE command"),
    ('B', 13, 1, "1 = Standby timer values as specified in this standard are supported"),
    ('B', 12, 1, "Reserved for the IDENTIFY PACKET DEVICE command"),
    ('B', 11, 1, "1 = IORDY is supported"),
    ('B', 10, 1, "1 = IORDY may be disabled"),
    ('B', 9, 1, "1 = LBA is supported"),
    ('B', 8, 1, "1 = DMA is supported"),
    ('B', 7, 6, RES),
    ('B', 1, 2, "Long Physical Sector Alignment Error Reporting Control"),
    ('W', 50, 1, "Capabilities"),
    ('B', 15, 1, ZERO),
    ('B', 14, 1, ONE),
    ('B', 13, 12, RES),
    ('B', 1, 1, OBS),
    ('B', 0, 1, "1 = There is a minimum Standby time value and it is vendor specific"),
    ('W', 51, 1, OBS),
    ('W', 52, 1, OBS),
    ('W', 53, 1, "Field validity"),
    ('B', 15, 8, "Free-fall Control Sensitivity"),
    ('B', 7, 5, RES),
    ('B', 2, 1, "1 = The fields reported in word 88 are valid"),
    ('B', 1, 1, "1 = The fields reported in words 64-70 are valid"),
    ('B', 0, 1, OBS),
    ('W', 54, 5, OBS),
    ('W', 59, 1, "Sanitize and multiple sector settings"),
    ('B', 15, 1, "1 = The BLOCK ERASE EXT command is supported"),
    ('B', 14, 1, "1 = The OVERWRITE EXT command is supported"),
    ('B', 13, 1, "1 = The CRYPTO SCRAMBLE EXT command is supported"),
    ('B', 12, 1, "1 = The Sanitize feature set is supported"),
    ('B', 11, 1, "1 = The commands allowed during a sanitize operation are as specified by this standard"),
    ('B', 10, 1, "1 = The SANITIZE ANTIFREEZE LOCK EXT command is supported"),
    ('B', 9, 1, RES),
    ('B', 8, 1, "1 = Multiple logical sector setting is valid"),
    ('B', 7, 8, "Current number of logical sectors per DRQ data block on READ/WRITE MULTIPLE commands"),
    ('W', 60, 2, "Total number of user addressable logical sectors for 28-bit commands", 'm'),
    ('W', 62, 1, OBS),
    ('W', 63, 1, "Multiword DMA modes"),
    ('B', 15, 5, RES),
    ('B', 10, 1, "1 = Multiword DMA mode 2 is selected"),
    ('B', 9, 1, "1 = Multiword DMA mode 1 is selected"),
    ('B', 8, 1, "1 = Multiword DMA mode 0 is selected"),
    ('B', 7, 5, RES),
    ('B', 2, 1, "1 = Multiword DMA mode 2 and below are supported"),
    ('B', 1, 1, "1 = Multiword DMA mode 1 and below are supported"),
    ('B', 0, 1, "1 = Multiword DMA mode 0 is supported"),
    ('W', 64, 1, "PIO modes"),
    ('B', 15, 8, RES),
    ('B', 7, 6, RES),
    ('B', 1, 1, "1 = PIO mode 4 is supported"),
    ('B', 0, 1, "1 = PIO mode 3 is supported"),
    ('W', 65, 1, "Minimum Multiword DMA transfer cycle time per word"),
    ('W', 66, 1, "Manufacturer's recommended Multiword DMA transfer cycle time"),
    ('W', 67, 1, "Minimum PIO transfer cycle time without flow control"),
    ('W', 68, 1, "Minimum PIO transfer cycle time with IORDY flow control"),
    ('W', 69, 1, "Additional Supported"),
    ('B', 15, 1, "1 = CFast is supported"),
    ('B', 14, 1, "1 = Deterministic data in trimmed LBA range(s) is supported"),
    ('B', 13, 1, "1 = Long Physical Sector Alignment Error Reporting Control is supported"),
    ('B', 12, 1, OBS),
    ('B', 11, 1, "1 = The READ BUFFER DMA command is supported"),
    ('B', 10, 1, "1 = The WRITE BUFFER DMA command is supported"),
    ('B', 9, 1, OBS),
    ('B', 8, 1, "1 = The DOWNLOAD MICROCODE DMA command is supported"),
    ('B', 7, 1, "Reserved for IEEE 1667"),
    ('B', 6, 1, "1 = Optional ATA device 28-bit commands are supported"),
    ('B', 5, 1, "1 = Trimmed LBA range(s) returning zeroed data is supported"),
    ('B', 4, 1, "1 = The device encrypts all user data on the device"),
    ('B', 3, 1, "1 = The Extended Number of User Addressable Sectors is supported"),
    ('B', 2, 1, "1 = All write cache is non-volatile"),
    ('B', 1, 2, RES),
    ('W', 70, 1, RES),
    ('W', 71, 4, "Reserved for the IDENTIFY PACKET DEVICE command"),
    ('W', 75, 1, "Queue depth"),
    ('B', 15, 11, RES),
    ('B', 4, 5, "Maximum queue depth - 1"),
    ('W', 76, 1, "Serial ATA Capabilities"),
    ('B', 15, 1, "1 = Supports READ LOG DMA EXT as equivalent to READ LOG EXT"),
    ('B', 14, 1, "1 = Supports Device Automatic Partial to Slumber transitions"),
    ('B', 13, 1, "1 = Supports Host Automatic Partial to Slumber transitions"),
    ('B', 12, 1, "1 = Supports NCQ priority information"),
    ('B', 11, 1, "1 = Supports Unload while NCQ commands are outstanding"),
    ('B', 10, 1, "1 = Supports the SATA Phy Event Counters log"),
    ('B', 9, 1, "1 = Supports receipt of host initiated power management requests"),
    ('B', 8, 1, "1 = Supports the NCQ feature set"),
    ('B', 7, 4, "Reserved for Serial ATA"),
    ('B', 3, 1, "1 = Supports SATA Gen3 Signaling Speed (6.0Gb/s)"),
    ('B', 2, 1, "1 = Supports SATA Gen2 Signaling Speed (3.0Gb/s)"),
    ('B', 1, 1, "1 = Supports SATA Gen1 Signaling Speed (1.5Gb/s)"),
    ('B', 0, 1, ZERO),
    ('W', 77, 1, "Serial ATA Additional Capabilities"),
    ('B', 15, 9, "Reserved for Serial ATA"),
    ('B', 6, 1, "1 = Supports RECEIVE FPDMA QUEUED and SEND FPDMA QUEUED commands"),
    ('B', 5, 1, "1 = Supports NCQ Queue Management Command"),
    ('B', 4, 1, "1 = Supports NCQ Streaming"),
    ('B', 3, 3, "Coded value indicating current negotiated Serial ATA signal speed"),
    ('B', 0, 1, ZERO),
    ('W', 78, 1, "Serial ATA features supported"),
    ('B', 15, 3, RES),
    ('B', 12, 1, "1 = Device supports the Power Disable feature"),
    ('B', 11, 1, "1 = Device supports Rebuild Assist"),
    ('B', 10, 1, RES),
    ('B', 9, 1, "1 = Device supports Hybrid Information"),
    ('B', 8, 1, "1 = Device supports Device Sleep"),
    ('B', 7, 1, "1 = Device supports NCQ Autosense"),
    ('B', 6, 1, "1 = Device supports Software Settings Preservation"),
    ('B', 5, 1, "1 = Device supports Hardware Feature Control"),
    ('B', 4, 1, "1 = Device supports in-order data delivery"),
    ('B', 3, 1, "1 = Device supports initiating power management"),
    ('B', 2, 1, "1 = Device supports DMA Setup auto-activation"),
    ('B', 1, 1, "1 = Device supports non-zero buffer offsets"),
    ('B', 0, 1, ZERO),
    ('W', 79, 1, "Serial ATA features enabled"),
    ('B', 15, 4, RES),
    ('B', 11, 1, "1 = Rebuild Assist is enabled"),
    ('B', 10, 1, RES),
    ('B', 9, 1, "1 = Hybrid Information is enabled"),
    ('B', 8, 1, "1 = Device Sleep is enabled"),
    ('B', 7, 1, "1 = Automatic Partial to Slumber transitions are enabled"),
    ('B', 6, 1, "1 = Software Settings Preservation is enabled"),
    ('B', 5, 1, "1 = Hardware Feature Control is enabled"),
    ('B', 4, 1, "1 = In-order data delivery is enabled"),
    ('B', 3, 1, "1 = Device initiated power management is enabled"),
    ('B', 2, 1, "1 = DMA Setup auto-activation is enabled"),
    ('B', 1, 1, "1 = Non-zero buffer offsets are enabled"),
    ('B', 0, 1, ZERO),
    ('W', 80, 1, "Major version number"),
    ('B', 15, 4, RES),
    ('B', 11, 1, "1 = Supports ACS-4"),
    ('B', 10, 1, "1 = Supports ACS-3"),
    ('B', 9, 1, "1 = Supports ACS-2"),
    ('B', 8, 1, "1 = Supports ATA8-ACS"),
    ('B', 7, 1, "1 = Supports ATA/ATAPI-7"),
    ('B', 6, 1, "1 = Supports ATA/ATAPI-6"),
    ('B', 5, 1, "1 = Supports ATA/ATAPI-5"),
    ('B', 4, 4, OBS),
    ('B', 0, 1, RES),
    ('W', 81, 1, "Minor version number"),
    ('E', "0000h or FFFFh = Not reported"),
] + feature_word_82(82, "supported") + feature_word_83(83, False) + feature_word_84(84, False) \
  + feature_word_82(85, "enabled") + feature_word_83(86, True) + feature_word_84(87, True) + [
    ('W', 88, 1, "Ultra DMA modes"),
    ('B', 15, 1, RES),
]
ROWS += [('B', 8 + m, 1, f"1 = Ultra DMA mode {m} is selected") for m in range(6, -1, -1)]
ROWS += [('B', 7, 1, RES)]
ROWS += [('B', m, 1, f"1 = Ultra DMA mode {m} and below are supported" if m else "1 = Ultra DMA mode 0 is supported")
         for m in range(6, -1, -1)]
ROWS += [
    ('W', 89, 1, "Time required for a Normal Erase mode SECURITY ERASE UNIT command"),
    ('B', 15, 1, "1 = The time is given in the extended format"),
    ('B', 14, 15, "Erase time"),
    ('W', 90, 1, "Time required for an Enhanced Erase mode SECURITY ERASE UNIT command"),
    ('B', 15, 1, "1 = The time is given in the extended format"),
    ('B', 14, 15, "Erase time"),
    ('W', 91, 1, "Current APM level value"),
    ('W', 92, 1, "Master Password Identifier"),
    ('W', 93, 1, "Hardware reset results"),
    ('B', 15, 1, ZERO),
    ('B', 14, 1, ONE),
    ('B', 13, 1, "1 = The device detected the CBLID- above ViHB"),
    ('B', 12, 1, RES),
    ('B', 11, 1, "1 = Device 1 asserted PDIAG-"),
    ('B', 10, 2, "How device 1 determined the device number"),
    ('B', 8, 1, ONE),
    ('B', 7, 1, RES),
    ('B', 6, 1, "1 = Device 0 responds when device 1 is selected"),
    ('B', 5, 1, "1 = Device 0 detected the assertion of DASP-"),
    ('B', 4, 1, "1 = Device 0 detected the assertion of PDIAG-"),
    ('B', 3, 1, "1 = Device 0 passed diagnostics"),
    ('B', 2, 2, "How device 0 determined the device number"),
    ('B', 0, 1, ONE),
    ('W', 94, 1, OBS),
    ('W', 95, 1, "Stream Minimum Request Size"),
    ('W', 96, 1, "Streaming Transfer Time - DMA"),
    ('W', 97, 1, "Streaming Access Latency - DMA and PIO"),
    ('W', 98, 2, "Streaming Performance Granularity", 'm'),
    ('W', 100, 4, "Number of User Addressable Logical Sectors", 'm'),
    ('W', 104, 1, "Streaming Transfer Time - PIO"),
    ('W', 105, 1, "Maximum number of 512-byte blocks per DATA SET MANAGEMENT command"),
    ('W', 106, 1, "Physical sector size / logical sector size"),
    ('B', 15, 1, ZERO),
    ('B', 14, 1, ONE),
    ('B', 13, 1, "1 = Device has multiple logical sectors per physical sector"),
    ('B', 12, 1, "1 = Device logical sector longer than 256 words"),
    ('B', 11, 8, RES),
    ('B', 3, 4, "2^X logical sectors per physical sector"),
    ('W', 107, 1, "Inter-seek delay for ISO/IEC 7779 standard acoustic testing"),
    ('W', 108, 1, "World wide name"),
    ('B', 15, 4, "NAA (3:0)"),
    ('B', 11, 12, "IEEE OUI (23:12)"),
    ('W', 109, 1, "World wide name"),
    ('B', 15, 12, "IEEE OUI (11:0)"),
    ('B', 3, 4, "Unique ID (35:32)"),
    ('W', 110, 1, "Unique ID (31:16)"),
    ('W', 111, 1, "Unique ID (15:0)"),
    ('W', 112, 4, "Reserved for a 128-bit world wide name"),
    ('W', 116, 1, OBS),
    ('W', 117, 2, "Logical sector size (DWord)", 'm'),
] + feature_word_119(119, False) + feature_word_119(120, True) + [
    ('W', 121, 6, "Reserved for expanded supported and enabled settings"),
    ('W', 127, 1, OBS),
    ('W', 128, 1, "Security status"),
    ('B', 15, 7, RES),
    ('B', 8, 1, "Master Password Capability: 0 = High, 1 = Maximum"),
    ('B', 7, 2, RES),
    ('B', 5, 1, "1 = Enhanced security erase is supported"),
    ('B', 4, 1, "1 = Security count has expired"),
    ('B', 3, 1, "1 = Security is frozen"),
    ('B', 2, 1, "1 = Security is locked"),
    ('B', 1, 1, "1 = Security is enabled"),
    ('B', 0, 1, "1 = The Security feature set is supported"),
    ('W', 129, 31, "Vendor specific"),
    ('W', 160, 8, "Reserved for CFA"),
    ('W', 168, 1, "Device form factor"),
    ('B', 15, 12, RES),
    ('B', 3, 4, "Device Nominal Form Factor"),
    ('W', 169, 1, "DATA SET MANAGEMENT command support"),
    ('B', 15, 15, RES),
    ('B', 0, 1, "1 = The TRIM bit in the DATA SET MANAGEMENT command is supported"),
    ('W', 170, 4, "Additional Product Identifier", 's'),
    ('W', 174, 2, RES),
    ('W', 176, 30, "Current media serial number", 's'),
    ('W', 206, 1, "SCT Command Transport"),
    ('B', 15, 4, "Vendor specific"),
    ('B', 11, 6, RES),
    ('B', 5, 1, "1 = The SCT Data Tables command is supported"),
    ('B', 4, 1, "1 = The SCT Feature Control command is supported"),
    ('B', 3, 1, "1 = The SCT Error Recovery Control command is supported"),
    ('B', 2, 1, "1 = The SCT Write Same command is supported"),
    ('B', 1, 1, OBS),
    ('B', 0, 1, "1 = The SCT Command Transport is supported"),
    ('W', 207, 1, RES),
    ('W', 208, 1, RES),
    ('W', 209, 1, "Alignment of logical sectors within a physical sector"),
    ('B', 15, 1, ZERO),
    ('B', 14, 1, ONE),
    ('B', 13, 14, "Logical sector offset within the first physical sector where the first logical sector is placed"),
    ('W', 210, 2, "Write-Read-Verify Sector Mode 3 Count", 'm'),
    ('W', 212, 2, "Write-Read-Verify Sector Mode 2 Count", 'm'),
    ('W', 214, 1, OBS),
    ('W', 215, 2, OBS),
    ('W', 217, 1, "Nominal media rotation rate"),
    ('E', "0000h = Rate not reported"),
    ('E', "0001h = Non-rotating media (e.g., solid state device)"),
    ('E', "0401h-FFFEh = Nominal media rotation rate in rotations per minute (rpm)"),
    ('W', 218, 1, RES),
    ('W', 219, 1, OBS),
    ('W', 220, 1, "Write-Read-Verify mode"),
    ('B', 15, 8, RES),
    ('B', 7, 8, "Write-Read-Verify feature set current mode"),
    ('W', 221, 1, RES),
    ('W', 222, 1, "Transport major version number"),
    ('B', 15, 4, "Transport type: 0h = Parallel, 1h = Serial"),
    ('B', 11, 1, RES),
    ('B', 10, 1, "1 = Supports SATA 3.5"),
    ('B', 9, 1, "1 = Supports SATA 3.4"),
    ('B', 8, 1, "1 = Supports SATA 3.3"),
    ('B', 7, 1, "1 = Supports SATA 3.2"),
    ('B', 6, 1, "1 = Supports SATA 3.1"),
    ('B', 5, 1, "1 = Supports SATA 3.0"),
    ('B', 4, 1, "1 = Supports SATA 2.6"),
    ('B', 3, 1, "1 = Supports SATA 2.5"),
    ('B', 2, 1, "1 = Supports SATA II: Extensions"),
    ('B', 1, 1, "1 = Supports SATA 1.0a"),
    ('B', 0, 1, "1 = Supports ATA8-AST"),
    ('W', 223, 1, "Transport minor version number"),
    ('W', 224, 6, RES),
    ('W', 230, 4, "Extended Number of User Addressable Sectors", 'm'),
    ('W', 234, 1, "Minimum number of 512-byte data units per DOWNLOAD MICROCODE command for mode 03h"),
    ('W', 235, 1, "Maximum number of 512-byte data units per DOWNLOAD MICROCODE command for mode 03h"),
    ('W', 236, 19, RES),
    ('W', 255, 1, "Integrity word", 'm'),
    ('B', 15, 8, "Checksum"),
    ('B', 7, 8, "Checksum Validity Indicator"),
]


def main():
    words = [r for r in ROWS if r[0] == 'W']
    bits = [r for r in ROWS if r[0] == 'B']
    notes = [r for r in ROWS if r[0] == 'E']
    print(f"rows {len(ROWS)} word {len(words)} bit {len(bits)} explanatory {len(notes)}", file=sys.stderr)
    covered = []
    for r in words:
        covered += list(range(r[1], r[1] + r[2]))
    assert covered == list(range(256)), "words 0-255 once, ascending"
    # Bit rows of a word run from bit 15 down, each field below the last.
    low = None
    for r in ROWS:
        if r[0] == 'W':
            low = 16
        elif r[0] == 'B':
            assert 0 <= r[1] < low and r[1] - r[2] + 1 >= 0, r
            low = r[1] - r[2] + 1
    ids = dict(FIXED)
    next_id = 2000
    texts = []
    for r in ROWS:
        d = r[3] if r[0] != 'E' else r[1]
        if d not in ids:
            ids[d] = next_id
            texts.append((next_id, d))
            next_id += 1
    assert next_id <= 2340, f"descriptions run into the fixed ids: {next_id}"
    print(f"descriptions {len(ids)}", file=sys.stderr)
    if len(sys.argv) > 1 and sys.argv[1] == "strings":
        for i, t in sorted(texts + [(v, k) for k, v in FIXED.items()]):
            print(f"{i}\t{t}")
        return
    out = ["// Generated by tools/make_identify_items.py; do not edit.",
           "// word, word count, high bit, bit count, explanation only, most significant word first, ATA string, description"]
    word = 0
    for r in ROWS:
        if r[0] == 'W':
            word = r[1]
            flags = r[4] if len(r) > 4 else ''
            out.append(f"{{{word}, {r[2]}, 0, 0, 0, {int('m' in flags)}, {int('s' in flags)}, {ids[r[3]]}}},")
        elif r[0] == 'B':
            assert r[1] - r[2] + 1 >= 0
            out.append(f"{{{word}, 0, {r[1]}, {r[2]}, 0, 0, 0, {ids[r[3]]}}},")
        else:
            out.append(f"{{{word}, 0, 0, 0, 1, 0, 0, {ids[r[1]]}}},")
    print("\n".join(out))


main()
