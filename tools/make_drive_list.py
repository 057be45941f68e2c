#!/usr/bin/env python3
"""Generates dist/ZelStoDrv.ini, the supported-drive list, from tools/drive_models.txt.

It also holds the SMART attribute names of caredesk: one list for hard disks
("HDDSName%02d") and one per firmware family ("FWName%02d%03d"), each entry
the 70-byte name record (id, hide flag, 63-byte name, u16) with every byte
exclusive-ORed with NAME_KEY, as hexadecimal text.

The list stores drives by the MD5 digest of their 40-character IDENTIFY model
text and firmware by the digest of a slice of the revision, so digests are
always computed here, never typed by hand.

  make_drive_list.py            write the list
  make_drive_list.py --check    exit 1 when the written list is out of date
"""
import argparse
import hashlib
import pathlib
import re
import struct
import sys

HERE = pathlib.Path(__file__).resolve().parent
MODEL_CHARS = 40
FIRMWARE_BYTES = 8
GROUPS = (0, 2000, 4000, 6000)
ALL_CAPABILITIES = 4095
NAME_KEY = 0xA7          # the key caredesk decodes the name records with
NAME_CHARS = 62          # a name keeps its terminator in the 63-byte field
MAX_FAMILY, MAX_NAME_ENTRY = 99, 999


def digest(text: str) -> str:
    return hashlib.md5(text.encode("ascii")).hexdigest().upper()


def fail(where: str, message: str):
    sys.exit(f"{where}: {message}")


def name_record(attr_id: int, name: str, hidden: bool) -> str:
    record = struct.pack("<Bi63sH", attr_id, 1 if hidden else 0, name.encode("ascii").ljust(63, b"\0"), 0)
    return "".join(f"{b ^ NAME_KEY:02X}" for b in record)


def parse_names(section: str, where: str):
    """'names hdd' or 'names 0,1,2': the key prefixes the list is written under."""
    target = section[len("names "):].strip()
    if target == "hdd":
        return ["HDDSName%02d"]
    try:
        families = [int(f) for f in target.split(",")]
    except ValueError:
        fail(where, "expected [names hdd] or [names <family>,...]")
    if any(not 0 <= f <= MAX_FAMILY for f in families):
        fail(where, f"families run from 0 to {MAX_FAMILY}")
    return [f"FWName{f:02d}%03d" for f in families]


def parse(path: pathlib.Path):
    settings, groups, bridges, firmware, names = [], {}, [], [], {}
    section = None
    for number, raw in enumerate(path.read_text(encoding="ascii").splitlines(), 1):
        where = f"{path.name}:{number}"
        line = raw.strip()
        if not line or line.startswith("#"):
            continue
        m = re.fullmatch(r"\[(.+)\]", line)
        if m:
            section = m.group(1).strip()
            g = re.fullmatch(r"group (\d+)", section)
            if g:
                base = int(g.group(1))
                if base not in GROUPS:
                    fail(where, f"unknown group {base}")
                section = base
                groups.setdefault(base, [])
            elif section.startswith("names "):
                section = tuple(parse_names(section, where))
                for key in section:
                    names.setdefault(key, [])
            elif section not in ("settings", "refused-bridges", "firmware"):
                fail(where, f"unknown section [{section}]")
            continue
        if section == "settings":
            key, sep, value = line.partition("=")
            if not sep or not re.fullmatch(r"[A-Za-z]+", key.strip()):
                fail(where, "expected key=value")
            settings.append((key.strip(), value.strip()))
        elif isinstance(section, int):
            model, _, bits = raw.partition("|")
            model, bits = model.strip(), bits.strip()
            if len(model) > MODEL_CHARS:
                fail(where, f"model longer than {MODEL_CHARS} characters")
            caps = int(bits) if bits else ALL_CAPABILITIES
            groups[section].append((model.ljust(MODEL_CHARS), caps))
        elif isinstance(section, tuple):
            text, _, flag = line.partition("|")
            attr, _, name = text.strip().partition(" ")
            if not re.fullmatch(r"[0-9A-Fa-f]{2}", attr) or not name.strip() or flag.strip() not in ("", "hidden"):
                fail(where, "expected 'id name' or 'id name | hidden', the id as two hex digits")
            if len(name.strip()) > NAME_CHARS:
                fail(where, f"name longer than {NAME_CHARS} characters")
            for key in section:
                if len(names[key]) > MAX_NAME_ENTRY:
                    fail(where, f"more than {MAX_NAME_ENTRY + 1} names")
                names[key].append(name_record(int(attr, 16), name.strip(), flag.strip() == "hidden"))
        elif section == "refused-bridges":
            parts = line.split()
            if (len(parts) != 2 or not re.fullmatch(r"[0-9A-Fa-f]{4}", parts[0])
                    or not re.fullmatch(r"[0-9A-Fa-fXx]{4}", parts[1])):
                fail(where, "expected 'vendor product' as four hex digits each")
            bridges.append((parts[0].upper(), parts[1].upper()))
        elif section == "firmware":
            parts = line.split(maxsplit=2)
            if len(parts) != 3:
                fail(where, "expected 'first last text'")
            first, last, text = int(parts[0]), int(parts[1]), parts[2]
            if not 0 <= first <= last < FIRMWARE_BYTES or len(text) != last - first + 1:
                fail(where, "the text must fill bytes first..last of the 8-byte revision")
            firmware.append((first, last, text))
        else:
            fail(where, "line outside a section")
    return settings, groups, bridges, firmware, names


def render(source: pathlib.Path) -> str:
    settings, groups, bridges, firmware, names = parse(source)
    out = [
        "; Supported-drive list of the suite, read beside the programs.",
        "; Generated by tools/make_drive_list.py from tools/drive_models.txt; do not edit.",
        "[DRV]",
    ]
    out += [f"{k}={v}" for k, v in settings]
    for base in sorted(groups):
        entries = sorted((digest(model), caps) for model, caps in groups[base])
        if len({d for d, _ in entries}) != len(entries):
            sys.exit(f"group {base}: a model is listed twice")
        if not entries:
            continue  # no TypeMax: the group is absent
        out.append(f"{base}TypeMax={base + len(entries) - 1}")
        for n, (d, _) in enumerate(entries, base):
            out.append(f"{n}={d}")
        for n, (_, caps) in enumerate(entries, base):
            if caps != ALL_CAPABILITIES:
                out.append(f"{n}S={caps}")
    for k, (vid, pid) in enumerate(bridges):
        out += [f"USBNVID{k}={vid}", f"USBNPID{k}={pid}"]
    for k, (first, last, text) in enumerate(firmware):
        out += [f"FW{k}={digest(text)}", f"Begin{k}={first}", f"End{k}={last}"]
    for key in names:
        out += [f"{key % n}={record}" for n, record in enumerate(names[key])]
    return "\n".join(out) + "\n"


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--models", type=pathlib.Path, default=HERE / "drive_models.txt")
    ap.add_argument("--output", type=pathlib.Path, default=HERE.parent / "dist" / "ZelStoDrv.ini")
    ap.add_argument("--check", action="store_true", help="compare with the output instead of writing it")
    args = ap.parse_args()
    text = render(args.models)
    if args.check:
        current = args.output.read_text(encoding="ascii") if args.output.exists() else None
        if current != text:
            sys.exit(f"{args.output} is out of date: run {pathlib.Path(__file__).name}")
        return
    args.output.write_text(text, encoding="ascii", newline="\n")


if __name__ == "__main__":
    main()
