#!/bin/sh
# The script generator's choosing step: 1,000 requests against a download
# log of 100,000 lines, the log read once beside the log read per request.
# Run by hand:
#   bench/run_brastin_bench.sh [requests] [log lines] [release build dir]
set -eu

requests=${1:-1000}
log_lines=${2:-100000}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${3:-/tmp/morvane-bench-release}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! { cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release \
  -DMORVANE_TESTS=OFF &&
  cmake --build "$build_dir" --target brastin_bench -j2; } >"$work/build.log" 2>&1
then
  cat "$work/build.log"
  exit 1
fi
"$build_dir/bench/brastin_bench" "$requests" "$log_lines" "$work/tree"
