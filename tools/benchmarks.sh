#!/usr/bin/env bash
# Runs every benchmark program of a folder (regular executable files only, in
# name order), one after the other, and ends with one line per benchmark:
# ran, skipped and why, or failed with its status.
#   tools/benchmarks.sh DIR           run them; exits 1 when one failed
#   tools/benchmarks.sh --list DIR    only say which it would run
# A benchmark that this machine cannot run (no root, loop devices, FUSE...)
# says so on its last line ("NAME: skipped (needs ...)") and exits with the status named here,
# passed to it in CARE_BENCH_SKIP_STATUS; any other status but 0 is a failure.
set -uo pipefail
export LC_ALL=C   # the name order does not depend on the locale

skip_status=77
list=0
if [ "${1:-}" = --list ]; then list=1; shift; fi
dir=${1:?usage: tools/benchmarks.sh [--list] DIR}
[ -d "$dir" ] || { echo "benchmarks: no folder $dir" >&2; exit 2; }

programs=()
for b in "$dir"/*; do
  [ -f "$b" ] && [ -x "$b" ] && programs+=("$b")
done
[ ${#programs[@]} -gt 0 ] || { echo "benchmarks: no benchmark program in $dir" >&2; exit 2; }

if [ "$list" -eq 1 ]; then
  for b in "${programs[@]}"; do echo "would run: $(basename "$b")"; done
  exit 0
fi

summary=()
failed=0
for b in "${programs[@]}"; do
  name=$(basename "$b")
  echo "=== $name"
  out=$(mktemp)
  CARE_BENCH_SKIP_STATUS=$skip_status "$b" 2>&1 | tee "$out"
  status=${PIPESTATUS[0]}
  last=$(grep -v '^[[:space:]]*$' "$out" | tail -n 1)
  rm -f "$out"
  case $status in
    0) summary+=("$name: ran") ;;
    "$skip_status")
      reason=${last#"$name: "}
      [[ $reason == skipped* ]] || reason="skipped (${reason:-no reason given})"
      summary+=("$name: $reason") ;;
    *) summary+=("$name: failed with status $status"); failed=1 ;;
  esac
done

echo "=== benchmarks"
printf '%s\n' "${summary[@]}"
exit "$failed"
