#!/usr/bin/env bash
# The first `./run demo` of a clean clone against building every target of
# one, with the packages present and no compiler cache on either side: the
# demo's time runs until its offscreen window has left its screenshot. Each
# demo measured must be the whole one: its settings seeded in its CARE_ROOT,
# a word on each volume's mount, and nothing left mounted once it stopped.
# Both sides run on the same CPUs (BENCH_CPUS, default 0-3, with as many
# build jobs), one after the other in alternating order, SAMPLES times
# (default 1); it prints the load average and the min, median and max of
# the ratio demo / full build.
#   bench/demo_first_run.sh [SAMPLES]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
samples=${1:-${SAMPLES:-1}}
cpus=${BENCH_CPUS:-0-3}
jobs=$(taskset -c "$cpus" nproc)
work=$(mktemp -d "${TMPDIR:-/tmp}/care-demo-bench.XXXXXX")
demo_pid=""
finish() {
  [ -n "$demo_pid" ] && kill -TERM "$demo_pid" 2>/dev/null && wait "$demo_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT

# No compiler cache, however the caller's environment asks for one.
unset CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER CARE_ROOT DISPLAY WAYLAND_DISPLAY
export CCACHE_DISABLE=1 CMAKE_BUILD_PARALLEL_LEVEL=$jobs

clone() {  # clone NAME: a clean clone of the committed tree
  rm -rf "${work:?}/$1"
  git clone -q --no-local "$top" "$work/$1"
}

now() { date +%s.%N; }
calc() { awk "BEGIN { printf \"%.3f\", $1 }"; }

# Fails unless the demo just stopped did all it should (see the top).
check_demo() {
  local root=$work/demo/build/demo-root problems=() image
  grep -qx '"ReleaseType"=dword:00000001' "$root/registry/HKLM.reg" 2>/dev/null || problems+=("no release type seeded")
  grep -qxF "\"LogFolder\"=sz:\"$(cd "$root" && pwd -P)/logs\"" "$root/registry/HKLM.reg" 2>/dev/null ||
    problems+=("the task logs go elsewhere than \$CARE_ROOT/logs")
  grep -q 'demo SSD' "$work/demo.log" || problems+=("no word on the SSD's volume")
  grep -q 'demo stick' "$work/demo.log" || problems+=("no word on the stick's volume")
  for image in "$root/demo-ssd.img" "$root/demo-usb.img"; do
    [ -z "$(losetup -n -O NAME -j "$image" 2>/dev/null)" ] || problems+=("a loop device left over ${image##*/}")
  done
  if [ ${#problems[@]} -gt 0 ]; then
    cat "$work/demo.log" >&2
    printf 'bench: the demo is not whole: %s\n' "${problems[@]}" >&2
    exit 1
  fi
}

# Seconds from `./run demo` to the screenshot of the main window.
time_demo() {
  clone demo
  local shot=$work/demo/build/demo-root/caredesk-main-window.png start end
  start=$(now)
  taskset -c "$cpus" "$work/demo/run" demo >"$work/demo.log" 2>&1 &
  demo_pid=$!
  while [ ! -f "$shot" ]; do
    kill -0 "$demo_pid" 2>/dev/null || { cat "$work/demo.log" >&2; echo "bench: the demo ended early" >&2; exit 1; }
    sleep 0.2
  done
  end=$(now)
  kill -TERM "$demo_pid"
  wait "$demo_pid" 2>/dev/null || true
  demo_pid=""
  check_demo
  calc "$end - $start"
}

# Seconds to configure and build every target, tests included.
time_full() {
  clone full
  local start end
  start=$(now)
  taskset -c "$cpus" cmake -S "$work/full" -B "$work/full/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBUILD_TESTING=ON >/dev/null
  taskset -c "$cpus" cmake --build "$work/full/build" -j "$jobs" >"$work/full.log" 2>&1 ||
    { tail -20 "$work/full.log" >&2; exit 1; }
  end=$(now)
  calc "$end - $start"
}

echo "demo first run against a full build: CPUs $cpus, $jobs jobs, $samples sample(s)"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
ratios=()
for ((i = 1; i <= samples; i++)); do
  if ((i % 2)); then
    d=$(time_demo); f=$(time_full)
  else
    f=$(time_full); d=$(time_demo)
  fi
  r=$(calc "$d / $f")
  ratios+=("$r")
  printf 'sample %d: demo window %.1f s, full build %.1f s, ratio %s\n' "$i" "$d" "$f" "$r"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
sorted=($(printf '%s\n' "${ratios[@]}" | sort -n))
n=${#sorted[@]}
median=${sorted[$((n / 2))]}
printf 'ratio demo / full build: min %s, median %s, max %s (the window opens %.0f %% sooner at the median)\n' \
  "${sorted[0]}" "$median" "${sorted[$((n - 1))]}" "$(calc "(1 - $median) * 100")"
