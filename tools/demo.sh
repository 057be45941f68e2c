#!/usr/bin/env bash
# Runs the suite over the demo virtual drives under a private CARE_ROOT:
# creates the drive images on first run, mounts the demo SSD's NTFS volume
# where this machine allows it, runs careagent in its foreground-service
# mode and opens caredesk's main window over it (offscreen with a
# screenshot when there is no display).
#
# One demo runs per CARE_ROOT at a time (a lock). Every way out (the window
# closing, Ctrl-C, SIGTERM, SIGHUP when the terminal closes) stops the
# programs, unmounts the volume and detaches its loop device; a demo started
# after a crash first releases what the crashed one left in its CARE_ROOT.
set -euo pipefail
build=${1:?usage: demo.sh BUILD_DIR}
bin=$(cd "$build/bin" && pwd -P)
# Debian's PATH for users lacks the system folders that hold sfdisk and losetup.
export PATH="$PATH:/usr/sbin:/sbin"
export CARE_ROOT=${CARE_ROOT:-$bin/../demo-root}
mkdir -p "$CARE_ROOT"
CARE_ROOT=$(cd "$CARE_ROOT" && pwd -P)   # absolute, as the mount table names it

say() { echo "demo: $*"; }
fail() { echo "demo: $*" >&2; exit 1; }

# --- one demo per CARE_ROOT -------------------------------------------------
# The lock is held on descriptor 9 for the life of this script; the programs
# it starts do not inherit it, so a crashed demo never keeps the next one out.
exec 9>>"$CARE_ROOT/demo.lock"
if ! flock -n 9; then
  fail "another demo runs in CARE_ROOT=$CARE_ROOT (pid $(cat "$CARE_ROOT/demo.pid" 2>/dev/null || echo unknown));" \
       "stop it first, or set CARE_ROOT to another folder"
fi
echo $$ >"$CARE_ROOT/demo.pid"

missing=()
for tool in sfdisk mkntfs mkfs.fat ntfs-3g losetup findmnt mountpoint umount setsid timeout; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
[ ${#missing[@]} -eq 0 ] || fail "missing tools: ${missing[*]} (packages fdisk, ntfs-3g, dosfstools, mount," \
                                 "util-linux; ./run demo installs them)"

list=$CARE_ROOT/vdrives.ini
[ -f "$list" ] || cp "$bin/vdrives.demo.ini" "$list"
ssd=$CARE_ROOT/demo-ssd.img
usb=$CARE_ROOT/demo-usb.img
mnt=$CARE_ROOT/mnt/demo-ssd
start=2048            # first sector of the demo SSD's NTFS partition
children=$CARE_ROOT/demo.children   # pids of the programs this demo started

# --- releasing what a demo started ------------------------------------------
# A pid in the children file is ours only while it still runs one of our
# programs under this CARE_ROOT (pids are reused).
ours() {
  local pid=$1 exe
  exe=$(readlink "/proc/$pid/exe" 2>/dev/null) || return 1
  case "$exe" in "$bin"/*|*/timeout) ;; *) return 1 ;; esac
  tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "CARE_ROOT=$CARE_ROOT"
}

# stop PID...: SIGTERM, then SIGKILL after 30 s (the service first finishes a job step).
stop() {
  local pid n
  for pid in "$@"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "$@"; do
    for ((n = 0; n < 300; n++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}

# Loop devices backed by the demo SSD image.
image_loops() { losetup -n -O NAME -j "$ssd" 2>/dev/null || true; }

# This demo's loop devices: those over the image, and the one mounted at the
# mount point (also when its image file was deleted meanwhile).
demo_loops() {
  { image_loops; findmnt -rn -o SOURCE --mountpoint "$mnt" 2>/dev/null || true; } | grep '^/dev/loop' | sort -u || true
}

# Unmounts every mount of the demo's loop devices inside CARE_ROOT and
# detaches the devices; the kernel frees a device once ntfs-3g has let go.
release_volume() {
  local loop target n
  [ "$(id -u)" -eq 0 ] || return 0
  for loop in $(demo_loops); do
    for target in $(findmnt -rn -o TARGET -S "$loop" || true); do
      case "$target" in "$CARE_ROOT"/*) umount "$target" || umount -l "$target" || true ;; esac
    done
    findmnt -rn -S "$loop" >/dev/null || losetup -d "$loop" 2>/dev/null || true
  done
  for ((n = 0; n < 100; n++)); do [ -z "$(demo_loops)" ] && break; sleep 0.1; done
}

release_stale() {
  local pid pids=()
  if [ -f "$children" ]; then
    while read -r pid; do ours "$pid" && pids+=("$pid"); done <"$children"
    if [ ${#pids[@]} -gt 0 ]; then
      say "stopping programs a previous demo left running: ${pids[*]}"
      stop "${pids[@]}"
    fi
    rm -f "$children"
  fi
  if [ -n "$(demo_loops)" ]; then
    say "releasing the mount and loop device a previous demo left"
    release_volume
  fi
}

# --- the images: made completely or not at all ------------------------------
# Each is built under a temporary name and renamed into place at the end; an
# image that is not whole (left by an older set-up) is made again.
ssd_complete() {
  [ -f "$ssd" ] && [ "$(stat -c %s "$ssd")" = "$1" ] &&
    sfdisk -d "$ssd" 2>/dev/null | grep -Eq "start= *$start, .*type=7" &&
    [ "$(dd if="$ssd" bs=1 skip=$((start * 512 + 3)) count=8 status=none)" = "NTFS    " ]
}

usb_complete() {
  [ -f "$usb" ] && [ "$(dd if="$usb" bs=1 skip=82 count=8 status=none)" = "FAT32   " ]
}

make_ssd() {   # SIZE
  local size=$1 part=$ssd.part volume=$ssd.ntfs.part out
  rm -f "$part" "$volume"
  truncate -s "$size" "$part"
  printf 'label: dos\nstart=%d, type=07\n' "$start" | sfdisk -q "$part"
  # The volume is made in its own file (no loop device, so no root needed)
  # and copied into the partition; holes stay holes.
  truncate -s $((size - start * 512)) "$volume"
  out=$(mkntfs -q -F -f -s 512 -p "$start" -H 255 -S 63 -L DEMO "$volume" 2>&1) || { echo "$out" >&2; return 1; }
  dd if="$volume" of="$part" bs=64M oflag=seek_bytes seek=$((start * 512)) conv=sparse,notrunc status=none
  rm -f "$volume"
  mv -f "$part" "$ssd"
}

make_usb() {
  local part=$usb.part
  rm -f "$part"
  truncate -s 256M "$part"
  mkfs.fat -F 32 -n DEMOUSB "$part" >/dev/null
  mv -f "$part" "$usb"
}

make_images() {
  local size
  size=$(sed -n 's/^CapacityBytes *= *//p' "$list" | head -n1)
  size=${size:-2147483648}
  if ! ssd_complete "$size"; then
    [ -f "$ssd" ] && say "the demo SSD image is incomplete; making it again"
    make_ssd "$size"
  fi
  usb_complete || make_usb
}

# The demo SSD's NTFS volume, loop-mounted at its partition's offset.
mount_volume() {
  local loop
  if [ "$(id -u)" -ne 0 ]; then
    say "not root: the demo SSD's NTFS volume stays unmounted (loop devices and FUSE mounts need root);" \
        "run ./run demo as root or with sudo to optimize it. caredesk itself opens only for root and the" \
        "members of the suite's admin group (sudo unless [Platform] AdminGroup says otherwise)"
    return 0
  fi
  mkdir -p "$mnt"
  if mountpoint -q "$mnt" || [ -n "$(image_loops)" ]; then
    say "the demo SSD image is in use outside this demo ($(image_loops | tr '\n' ' ')); it is not mounted again"
    return 0
  fi
  if ! loop=$(losetup -f --show -o $((start * 512)) "$ssd" 2>/dev/null); then
    say "no free loop device here; the demo SSD's volume stays unmounted"
    return 0
  fi
  if ntfs-3g "$loop" "$mnt" 2>/dev/null 9>&-; then   # the daemon must not hold the lock
    say "demo SSD volume mounted at $mnt"
  else
    losetup -d "$loop" 2>/dev/null || true
    say "the demo SSD volume cannot be mounted here (needs FUSE: /dev/fuse and the fuse module)"
  fi
}

# --- the programs -------------------------------------------------------------
# Each runs in its own session, so a terminal's signals reach only this
# script, which stops them in order: user programs, service, volume.
agent=""
users=()
run() {   # run PROGRAM ARGS...: started in the background, recorded; sets $started
  setsid "$@" 9>&- &
  started=$!
  echo "$started" >>"$children"
}

start_service() {
  local service status n
  run "$bin/careagent"
  agent=$started
  # The window starts once the service reports running (state 4).
  service=$(sed -n 's/^ServiceName *= *//p' "$bin/ZelStoApp.ini" | head -n1)
  status=$CARE_ROOT/objects/$service.service-status
  for ((n = 0; n < 300; n++)); do
    grep -qx 'State=4' "$status" 2>/dev/null && return 0
    kill -0 "$agent" 2>/dev/null || fail "careagent ended early"
    sleep 0.1
  done
  fail "careagent did not report running within 30 s"
}

# The user programs over the running service; $window is the main window,
# whose end ends the demo.
start_user_programs() {
  run "$bin/caredesk"
  window=$started
  users+=("$window")
}

# The tray program beside caredesk (offscreen without a display); the
# clean-up stops it with the other user programs.
start_tray() {
  if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    run "$bin/carenotifier"
  else
    run env QT_QPA_PLATFORM=offscreen "$bin/carenotifier"
  fi
  users+=("$started")
}

# No display: the window runs offscreen and leaves a picture of itself.
# Nobody sees that window, so it is no remote session to refuse.
shoot_window() {
  local shot=$CARE_ROOT/caredesk-main-window.png
  rm -f "$shot"
  run env -u SSH_CONNECTION -u SSH_CLIENT -u XDG_SESSION_ID QT_QPA_PLATFORM=offscreen \
    CARE_DESK_SCREENSHOT="$shot" timeout 60 "$bin/caredesk"
  users+=("$started")
  wait "$started" || true
  if [ -f "$shot" ]; then
    say "no display here; the main window ran offscreen, screenshot saved to $shot"
  else
    echo "demo: no display here and the offscreen window left no screenshot" >&2
  fi
}

cleaned=""
cleanup() {
  [ -n "$cleaned" ] && return 0
  cleaned=1
  trap '' INT TERM HUP   # a second Ctrl-C must not cut the clean-up short
  [ ${#users[@]} -gt 0 ] && stop "${users[@]}"
  [ -n "$agent" ] && stop "$agent"
  release_volume
  rm -f "$ssd.part" "$ssd.ntfs.part" "$usb.part" "$children" "$CARE_ROOT/demo.pid"
}
trap cleanup EXIT
trap 'cleanup; exit 129' HUP
trap 'cleanup; exit 130' INT
trap 'cleanup; exit 143' TERM

# --- the demo -----------------------------------------------------------------
release_stale
make_images
mount_volume
say "CARE_ROOT=$CARE_ROOT"
start_service
start_tray
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  say "opening the main window; closing it stops the service"
  start_user_programs
  status=0
  wait "$window" || status=$?
  # caredesk ends with 1 when it refused to start (its message said why).
  [ "$status" -eq 0 ] || say "caredesk ended with status $status; stopping the service"
else
  shoot_window
  say "careagent serves requests; Ctrl-C stops it"
  wait "$agent" || true
fi
