#!/usr/bin/env python3
"""Writes the blobs the decoder tests read, encoded here independently of
the program: a drive-list settings file with SMART name lists, and a device
statistics log, a self-test log and an SCT temperature history.
Usage: decode_blobs.py <output folder>"""
import struct
import sys
from pathlib import Path

KEY = 0xA7  # the program's name-list key


def name_record(attr_id, name, hide=0, extra=0):
    raw = name.encode("ascii")[:63].ljust(63, b"\0")
    record = struct.pack("<Bi63sH", attr_id, hide, raw, extra)
    assert len(record) == 70
    return "".join(f"{b ^ KEY:02X}" for b in record)


def name_lists(out):
    lines = ["[DRV]", "AllDrv=0"]
    lines += [f"HDDSName00={name_record(0x01, 'Read Error Rate')}",
              f"HDDSName01={name_record(0x05, 'Reallocated Sectors Count')}",
              # entry 02 is missing: entry 03 is never read
              f"HDDSName03={name_record(0x09, 'Never Read')}"]
    fw = [name_record(0x09, "Power-On Hours"),
          name_record(0xC2, "Temperature", hide=1),
          name_record(0xAD, "X" * 63),                 # fills the field, no terminator
          name_record(0x0C, "Power Cycle Count")[:46]]  # short: the rest decodes as 0, then the key
    lines += [f"FWName03{n:03d}={v}" for n, v in enumerate(fw)]
    lines += [f"FWName04000={name_record(0xBB, 'Other Family')}"]
    # Entries 000-999 and one more that no three-digit key can name.
    lines += [f"FWName05{n:03d}={name_record(n % 256, f'Entry {n}')}" for n in range(1001)]
    (out / "ZelStoDrv.ini").write_text("\r\n".join(lines) + "\r\n")


def statistic(value):
    return struct.pack("<Q", (value & 0x00FFFFFFFFFFFFFF) | 0xC000000000000000)


def stats_page(number, values):
    page = bytearray(512)
    struct.pack_into("<HB", page, 0, 1, number)
    for offset, value in values.items():
        page[offset:offset + 8] = statistic(value)
    return page


def device_statistics(out):
    pages = [bytearray(512) for _ in range(8)]
    pages[0] = stats_page(0, {})
    pages[0][8:13] = bytes([4, 0, 1, 5, 7])
    pages[1] = stats_page(1, {8: 17, 16: 0x1234, 24: 0x0000ABCDEF012345, 32: 99, 40: 0x00000000FFFF, 48: 7, 56: 0})
    # Temperature statistics stored one position too early: never shown.
    pages[4] = stats_page(5, {8: 40})
    # Revision 0 and no header in its first 100 bytes: no page.
    pages[5][200] = 0x55
    # Solid state statistics with a revision-0 word and its header 4 bytes in.
    shifted = bytearray(512)
    shifted[4:4 + 508] = stats_page(7, {8: 0x2A})[:508]
    pages[7] = shifted
    (out / "log04.bin").write_bytes(b"".join(pages))


def self_test_log(out):
    page = bytearray(512)
    struct.pack_into("<H", page, 0, 1)
    entries = [(0x01, 0x00, 0x0102, 0x00, 0x00000000), (0x02, 0x73, 0x0BB8, 0x10, 0x0ABCDEF0),
               (0x01, 0x25, 0xFFFF, 0x00, 0xFFFFFFFF)]
    for i, (sub, status, hours, checkpoint, lba) in enumerate(entries):
        struct.pack_into("<BBHBI", page, 2 + 24 * i, sub, status, hours, checkpoint, lba)
    page[508] = len(entries)
    (out / "selftest.bin").write_bytes(bytes(page))


def sct_history(out):
    page = bytearray(512)
    struct.pack_into("<HHHbbbb", page, 0, 2, 3, 10, 70, 75, -5, -10)
    (out / "sct.bin").write_bytes(bytes(page))


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    name_lists(out)
    device_statistics(out)
    self_test_log(out)
    sct_history(out)


main()
