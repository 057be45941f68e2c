#!/usr/bin/env bash
# Runs the suite over the demo virtual drives under a private CARE_ROOT:
# creates the drive images on first run, mounts the demo SSD's NTFS volume
# where this machine allows it, and runs careagent in its foreground-service
# mode, and opens caredesk's main window over it (offscreen with a
# screenshot when there is no display). The service runs until the window
# closes, or until Ctrl-C (or SIGTERM) without a display; then the mount is
# released.
set -euo pipefail
build=${1:?usage: demo.sh BUILD_DIR}
bin=$build/bin
export CARE_ROOT=${CARE_ROOT:-$(cd "$build" && pwd)/demo-root}
mkdir -p "$CARE_ROOT"

list=$CARE_ROOT/vdrives.ini
[ -f "$list" ] || cp "$bin/vdrives.demo.ini" "$list"

ssd=$CARE_ROOT/demo-ssd.img
start=2048
if [ ! -f "$ssd" ]; then
  size=$(sed -n 's/^CapacityBytes *= *//p' "$list" | head -n1)
  truncate -s "${size:-2147483648}" "$ssd"
  printf 'label: dos\nstart=%d, type=07\n' "$start" | sfdisk -q "$ssd"
  if dev=$(losetup -f --show -o $((start * 512)) "$ssd" 2>/dev/null); then
    mkntfs -q -f -p "$start" -L DEMO "$dev" 2>/dev/null || echo "demo: mkntfs failed; the demo SSD stays unformatted"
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

# The NTFS volume of the demo SSD, loop-mounted at its partition's offset.
mnt=$CARE_ROOT/mnt/demo-ssd
loop=""
cleanup() {
  mountpoint -q "$mnt" 2>/dev/null && umount "$mnt" || true
  [ -n "$loop" ] && losetup -d "$loop" 2>/dev/null || true
}
trap cleanup EXIT
mkdir -p "$mnt"
if loop=$(losetup -f --show -o $((start * 512)) "$ssd" 2>/dev/null) && ntfs-3g "$loop" "$mnt" 2>/dev/null; then
  echo "demo: demo SSD volume mounted at $mnt"
else
  echo "demo: the demo SSD volume cannot be mounted here (needs root, loop devices and FUSE)"
fi

echo "demo: CARE_ROOT=$CARE_ROOT"
"$bin/careagent" &
agent=$!
trap 'kill -TERM $agent 2>/dev/null || true' INT TERM

# The window starts once the service reports running (state 4).
service=$(sed -n 's/^ServiceName *= *//p' "$bin/ZelStoApp.ini" | head -n1)
status=$CARE_ROOT/objects/$service.service-status
for _ in $(seq 100); do
  grep -qx 'State=4' "$status" 2>/dev/null && break
  kill -0 $agent 2>/dev/null || { echo "demo: careagent ended early" >&2; exit 1; }
  sleep 0.1
done

# The tray program beside caredesk (offscreen without a display); it ends with the demo.
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  "$bin/carenotifier" &
else
  QT_QPA_PLATFORM=offscreen "$bin/carenotifier" &
fi
tray=$!
trap 'kill -TERM $tray 2>/dev/null || true; cleanup' EXIT

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "demo: opening the main window; closing it stops the service"
  "$bin/caredesk" || true
  kill -TERM $agent 2>/dev/null || true
else
  # No display: the window runs offscreen and leaves a picture of itself.
  # Nobody sees that window, so it is no remote session to refuse.
  shot=$CARE_ROOT/caredesk-main-window.png
  rm -f "$shot"
  env -u SSH_CONNECTION -u SSH_CLIENT -u XDG_SESSION_ID QT_QPA_PLATFORM=offscreen CARE_DESK_SCREENSHOT="$shot" \
    timeout 60 "$bin/caredesk" || true
  if [ -f "$shot" ]; then
    echo "demo: no display here; the main window ran offscreen, screenshot saved to $shot"
  else
    echo "demo: no display here and the offscreen window left no screenshot" >&2
  fi
  echo "demo: careagent serves requests; Ctrl-C stops it"
fi
wait $agent || true
wait $agent 2>/dev/null || true
