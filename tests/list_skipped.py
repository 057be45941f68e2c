#!/usr/bin/env python3
"""Prints the tests a CTest run skipped and the reason each gave, from the
JUnit files CTest wrote, so a green run that skipped real-part tests shows."""
import sys
import xml.etree.ElementTree as ET


def reason(out):
    # GoogleTest prints "file:line: Skipped" and then the message.
    lines = (out or "").splitlines()
    for i, line in enumerate(lines):
        if line.endswith(": Skipped"):
            message = []
            for text in lines[i + 1:]:
                if text.startswith("[  SKIPPED ]"):
                    break
                message.append(text.strip())
            return " ".join(m for m in message if m) or "no reason given"
    return "not run"


def main(files):
    skipped = []
    for name in files:
        try:
            root = ET.parse(name).getroot()
        except (OSError, ET.ParseError) as e:
            print(f"{name}: no test results ({e})")
            continue
        for case in root.iter("testcase"):
            if case.get("status") == "notrun" or case.find("skipped") is not None:
                skipped.append((name, case.get("name"), reason(case.findtext("system-out"))))
    print(f"Skipped tests: {len(skipped)}")
    for name, test, why in skipped:
        print(f"  {test} ({name}): {why}")


if __name__ == "__main__":
    main(sys.argv[1:])
