#!/usr/bin/env bash
# Builds and runs the benchmarks of bench/; the optional argument filters them by name.
set -uo pipefail
source "$(dirname "$0")/tools/setup.sh"
cd "$VS_ROOT"
vs_install_packages || exit 1
vs_configure build-bench -DCMAKE_BUILD_TYPE=Release || exit 1
vs_build build-bench -j "$VS_JOBS" || exit 1
filter=${1:-}
shopt -s nullglob
status=0
for b in build-bench/bench/*; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  if [ -n "$filter" ]; then
    # Skip programs that hold no benchmark of that name.
    [ -n "$("$b" --benchmark_list_tests --benchmark_filter="$filter" 2>/dev/null)" ] || continue
    echo "== $(basename "$b")"
    "$b" --benchmark_filter="$filter" || status=1
  else
    echo "== $(basename "$b")"
    "$b" || status=1
  fi
done
exit $status
