#!/usr/bin/env bash
# Runs the suite over the demo virtual drives under a private CARE_ROOT:
# creates the drive images on first run, seeds the suite's settings (the
# release type that shows every view, task logs inside CARE_ROOT), mounts
# the demo SSD's NTFS volume and the demo stick's FAT32 volume where this
# machine allows it, runs careagent in its foreground-service mode and opens
# caredesk's main window over it (offscreen with a screenshot when there is
# no display).
#
# One demo runs per CARE_ROOT at a time (a lock). Every way out (the window
# closing, Ctrl-C, SIGTERM, SIGHUP when the terminal closes) stops the
# programs, unmounts the volumes and detaches their loop devices; a demo
# started after a crash first releases what the crashed one left in its
# CARE_ROOT.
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
stick_mnt=$CARE_ROOT/mnt/demo-usb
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

# Loop devices backed by IMAGE.
image_loops() { losetup -n -O NAME -j "$1" 2>/dev/null || true; }

# This demo's loop devices: those over either image, and those mounted at
# the mount points (also when an image file was deleted meanwhile).
demo_loops() {
  {
    image_loops "$ssd"
    image_loops "$usb"
    findmnt -rn -o SOURCE --mountpoint "$mnt" 2>/dev/null || true
    findmnt -rn -o SOURCE --mountpoint "$stick_mnt" 2>/dev/null || true
  } | grep '^/dev/loop' | sort -u || true
}

# Unmounts every mount of the demo's loop devices inside CARE_ROOT and
# detaches the devices; the kernel frees a device once its driver (ntfs-3g,
# vfat or fusefat) has let go.
release_volumes() {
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
    say "releasing the mounts and loop devices a previous demo left"
    release_volumes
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

# --- the suite's settings ----------------------------------------------------
# Seeded into the registry hives under CARE_ROOT, each value only where it is
# missing, so what the user sets later stays: release type 1, the one that
# shows every view (temperature, device logs, temperature history), and the
# task logs in $CARE_ROOT/logs rather than the programs' folder that every
# CARE_ROOT shares. caredesk keeps a log folder only while its record of user
# settings is whole (else it resets both), so the seed completes that record
# with caredesk's own defaults.
logs=$CARE_ROOT/logs

ini_value() { sed -n "s/^$1 *= *//p" "$bin/ZelStoApp.ini" | head -n1 | tr -d '\r'; }

# The suite's key as a hive writes its line: SOFTWARE\Company\AppNameReg,
# each name with '%', '[' and ']' escaped.
suite_key_line() {
  local company name key="SOFTWARE"
  company=$(ini_value Company)
  while [[ $company == *\\ ]]; do company=${company%\\}; done
  for name in "$company" "$(ini_value AppNameReg)"; do
    key+="\\$(printf '%s' "$name" | sed 's/%/%25/g; s/\[/%5B/g; s/\]/%5D/g')"
  done
  printf '[%s]' "$key"
}

# A string as a hive quotes it.
hive_quote() { local s=${1//\\/\\\\}; s=${s//\"/\\\"}; printf '"%s"' "$s"; }

# seed_hive FILE MODE NAME=DATA...: adds to the suite key in the hive FILE
# the values it lacks, as a section appended to it (a key written twice
# continues where it was). Names compare without regard to case.
seed_hive() {
  local file=$1 mode=$2 key have value name add=""
  shift 2
  key=$(suite_key_line)
  have=$(KEY=$key awk '
    { sub(/^[ \t]+/, ""); sub(/[ \t\r]+$/, "") }
    /^\[/ { here = tolower($0) == tolower(ENVIRON["KEY"]); next }
    here && match($0, /^"[^"\\]*"=/) { print tolower(substr($0, 2, RLENGTH - 3)) }
  ' "$file" 2>/dev/null || true)
  for value in "$@"; do
    name=${value%%=*}
    grep -qxF "${name,,}" <<<"$have" || add+="\"$name\"=${value#*=}"$'\n'
  done
  [ -n "$add" ] || return 0
  { cat "$file" 2>/dev/null || true; printf '\n%s\n%s' "$key" "$add"; } >"$file.seed"
  chmod "$mode" "$file.seed"
  mv -f "$file.seed" "$file"
}

seed_settings() {
  local registry=$CARE_ROOT/registry n stem widths=() own
  mkdir -p "$logs"
  [ -d "$registry" ] || mkdir -m 0770 "$registry"   # as the suite makes it
  # A log folder in the programs' folder (set by an earlier demo) gives way.
  own="\"LogFolder\"=sz:$(hive_quote "$bin/$(ini_value LogFolder)")"
  if grep -qxF "$own" "$registry/HKLM.reg" 2>/dev/null; then
    grep -vxF "$own" "$registry/HKLM.reg" >"$registry/HKLM.reg.seed" || true
    chmod 0660 "$registry/HKLM.reg.seed"
    mv -f "$registry/HKLM.reg.seed" "$registry/HKLM.reg"
  fi
  seed_hive "$registry/HKLM.reg" 0660 ReleaseType=dword:00000001 "LogFolder=sz:$(hive_quote "$logs")"
  for n in 0 1 2 3; do
    for stem in Opt Drv Sdl Ovp Scn Ers; do widths+=("${stem}Width$n=dword:00000000"); done
  done
  for n in 0 1 2 3; do widths+=("LogWidth$n=dword:00000000"); done
  # Temperature -1: no unit chosen yet, so the first window asks for one.
  seed_hive "$registry/HKCU.reg" 0600 Xpos=dword:00000000 Ypos=dword:00000000 "${widths[@]}" \
    FWUpdate=dword:00000001 Temperature=dword:ffffffff TemperatureUpdate=dword:00000000
}

# --- the volumes: loop-mounted at their offsets --------------------------------
# attach WHAT IMAGE OFFSET MOUNTPOINT: a loop device over IMAGE from OFFSET
# bytes, in $loop; false (having said why) when the image is in use outside
# this demo or no loop device is free.
attach() {
  local what=$1 image=$2 offset=$3 point=$4
  mkdir -p "$point"
  if mountpoint -q "$point" || [ -n "$(image_loops "$image")" ]; then
    say "the $what image is in use outside this demo ($(image_loops "$image" | tr '\n' ' ')); it is not mounted again"
    return 1
  fi
  if ! loop=$(losetup -f --show -o "$offset" "$image" 2>/dev/null); then
    say "no free loop device here; the $what's volume stays unmounted"
    return 1
  fi
}

# The demo SSD's NTFS volume, at its partition's offset.
mount_ssd() {
  local loop
  attach "demo SSD" "$ssd" $((start * 512)) "$mnt" || return 0
  if ntfs-3g "$loop" "$mnt" 2>/dev/null 9>&-; then   # the daemon must not hold the lock
    say "demo SSD volume mounted at $mnt"
  else
    losetup -d "$loop" 2>/dev/null || true
    say "the demo SSD volume cannot be mounted here (needs FUSE: /dev/fuse and the fuse module)"
  fi
}

kernel_vfat() { grep -qw vfat /proc/filesystems || modprobe -q vfat 2>/dev/null; }

# The demo stick's FAT32 volume, which spans the stick (offset 0): by the
# kernel's vfat driver where there is one, else by fusefat as a block-device
# FUSE mount, so the mount table names the loop device as for a kernel one.
mount_stick() {
  local loop how="" kernel fuse
  attach "demo stick" "$usb" 0 "$stick_mnt" || return 0
  if kernel_vfat && mount -t vfat "$loop" "$stick_mnt" 2>/dev/null; then
    how="the kernel's vfat driver"
  elif command -v fusefat >/dev/null &&
       fusefat -o rw+,blkdev,fsname="$loop" "$loop" "$stick_mnt" >/dev/null 2>&1 9>&-; then
    how="fusefat"
  fi
  if [ -n "$how" ]; then
    say "demo stick volume mounted at $stick_mnt ($how)"
    return 0
  fi
  losetup -d "$loop" 2>/dev/null || true
  if kernel_vfat; then kernel="the kernel's vfat driver refused it"; else kernel="this kernel has no vfat driver"; fi
  if ! command -v fusefat >/dev/null; then
    fuse="fusefat is not installed (package fusefat; ./run demo installs it)"
  elif [ ! -e /dev/fuse ]; then
    fuse="fusefat needs FUSE (/dev/fuse and the fuse module)"
  else
    fuse="fusefat could not mount it"
  fi
  say "the demo stick's FAT32 volume cannot be mounted here: $kernel, and $fuse;" \
      "Bootable USB and Restore list no stick"
}

mount_volumes() {
  if [ "$(id -u)" -ne 0 ]; then
    say "not root: the demo SSD's NTFS volume and the demo stick's FAT32 volume stay unmounted (loop devices" \
        "and mounts need root); run ./run demo as root or with sudo to optimize the SSD and write the stick." \
        "caredesk itself opens only for root and the members of the suite's admin group (sudo unless" \
        "[Platform] AdminGroup says otherwise)"
    return 0
  fi
  mount_ssd
  mount_stick
}

# --- the programs -------------------------------------------------------------
# Each runs in its own session, so a terminal's signals reach only this
# script, which stops them in order: user programs, service, volumes.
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
  local status=0
  wait "$started" || status=$?
  [ "$status" -ne 124 ] || echo "demo: the offscreen window did not end by itself; it was stopped after 60 s" >&2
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
  release_volumes
  rm -f "$ssd.part" "$ssd.ntfs.part" "$usb.part" "$CARE_ROOT"/registry/*.seed "$children" "$CARE_ROOT/demo.pid"
}
trap cleanup EXIT
trap 'cleanup; exit 129' HUP
trap 'cleanup; exit 130' INT
trap 'cleanup; exit 143' TERM

# --- the demo -----------------------------------------------------------------
release_stale
make_images
seed_settings
mount_volumes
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
