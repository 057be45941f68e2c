#!/usr/bin/env bash
# Runs the suite over the demo virtual drives under a private CARE_ROOT:
# creates the drive images on first run, then starts careagent in its
# foreground-service mode (Ctrl-C stops it).
set -euo pipefail
build=${1:?usage: demo.sh BUILD_DIR}
bin=$build/bin
export CARE_ROOT=${CARE_ROOT:-$build/demo-root}
mkdir -p "$CARE_ROOT"

list=$CARE_ROOT/vdrives.ini
if [ ! -f "$list" ]; then
  cp "$bin/vdrives.demo.ini" "$list"
fi

# Images named in the list are created sparse by the virtual drives
# themselves; the demo SSD gets an NTFS partition on first run.
ssd=$CARE_ROOT/demo-ssd.img
if [ ! -f "$ssd" ]; then
  size=$(sed -n 's/^CapacityBytes *= *//p' "$list" | head -n1)
  truncate -s "${size:-2147483648}" "$ssd"
  printf 'label: dos\nstart=2048, type=07\n' | sfdisk -q "$ssd"
  dev=$(losetup -f --show -o $((2048 * 512)) "$ssd" 2>/dev/null || true)
  if [ -n "$dev" ]; then
    mkntfs -q -f -L DEMO "$dev" || true
    losetup -d "$dev"
  else
    echo "demo: no loop device here; the demo SSD stays unformatted"
  fi
fi
usb=$CARE_ROOT/demo-usb.img
if [ ! -f "$usb" ]; then
  truncate -s 256M "$usb"
  mkfs.fat -F 32 -n DEMOUSB "$usb" >/dev/null
fi

echo "demo: CARE_ROOT=$CARE_ROOT"
echo "demo: starting careagent (Ctrl-C to stop)"
exec "$bin/careagent"
