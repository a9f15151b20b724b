#!/usr/bin/env bash
# Queue benchmark: morvane beside the least program that queues the same
# pairs the same safe way (bench/pair_writer_bench.cc: temporary, link, the
# envelope likewise, the sequence file replaced under the queue lock, one
# sync at the end) and beside `nkf -S -j` over the same log bytes, with the
# spool on tmpfs and on the disk, for logs of 10k and 100k items
# (bench/make_capture_log.py).
#
#   bench/run_queue_bench.sh [items ...]      (default: 10000 100000)
#
# Per log and file system it prints the system calls per queued pair (strace
# -c -f over one morvane run, divided by the pairs), then the median wall
# time of RUNS runs (default 5) of each program, taken in turn, each on an
# empty queue made before its clock starts, and the ratios of the medians.
# BENCH_DIR (default /tmp/morvane-bench, on the disk) holds the logs and the
# disk trees, SHM_DIR (default /dev/shm/morvane-bench) the tmpfs trees,
# BUILD_DIR (default /tmp/build-bench) the Release build.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bench_dir=${BENCH_DIR:-/tmp/morvane-bench}
shm_dir=${SHM_DIR:-/dev/shm/morvane-bench}
build_dir=${BUILD_DIR:-/tmp/build-bench}
runs=${RUNS:-5}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10000 100000)

"$top/tools/install-deps.sh" nkf strace
cmake -S "$top" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DMORVANE_TESTS=OFF >/dev/null
cmake --build "$build_dir" --target morvane pair_writer_bench -j2 >/dev/null
morvane=$build_dir/bin/morvane
writer=$build_dir/bench/pair_writer_bench
mkdir -p "$bench_dir" "$shm_dir"

# A fresh tree under $1: NETWORK.DEF, TMP and an empty queue.
fresh_tree() {
  rm -rf "$1"
  mkdir -p "$1/ETC" "$1/spool/mqueue" "$1/tmp"
  printf 'directory SpoolDir \\spool\r\ndefine Hostname mypc\r\ndefine Domainname mydom\r\n' \
    >"$1/ETC/NETWORK.DEF"
}

run_morvane() {  # tree log [prefix command...]
  local root=$1 log=$2
  shift 2
  (cd "$root" && env -u ETC MORVANE_ROOT="$root" TMP='\tmp' USER=taro \
    "$@" "$morvane" -f "$log" >/dev/null)
}

seconds() {  # the wall time of the command, in seconds
  local start end
  start=$(date +%s%N)
  "$@"
  end=$(date +%s%N)
  echo "scale=3; ($end - $start) / 1000000000" | bc
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf '%-6s %7s %9s %11s %10s %8s %9s %9s\n' fs items "calls/pr" \
  "morvane s" "writer s" "nkf s" "/writer" "/nkf"
for items in "${sizes[@]}"; do
  log=$bench_dir/call-$items.log
  [ -s "$log" ] || python3 "$top/bench/make_capture_log.py" --items "$items" \
    --seed 1 -o "$log" 2>/dev/null
  for fs in tmpfs disk; do
    base=$bench_dir/$fs
    [ "$fs" = tmpfs ] && base=$shm_dir/$fs
    root=$base/tree
    fresh_tree "$root"
    cp "$log" "$root/call.log"
    run_morvane "$root" call.log strace -c -f -o "$base/strace.txt"
    pairs=$(find "$root/spool/mqueue" -name '*.wrk' | wc -l)
    if [ "$pairs" -ne "$items" ]; then
      echo "run_queue_bench: $items items gave $pairs pairs" >&2
      exit 1
    fi
    calls=$(awk '$NF == "total" { print $(NF - 2) }' "$base/strace.txt")
    # The same pairs, packed for the writer.
    python3 - "$root/spool/mqueue" "$base/pairs.pack" <<'EOF'
import os, sys
queue, pack = sys.argv[1], sys.argv[2]
numbers = sorted(int(n[:-4]) for n in os.listdir(queue) if n.endswith(".wrk"))
with open(pack, "wb") as out:
    for n in numbers:
        txt = open(os.path.join(queue, f"{n}.txt"), "rb").read()
        wrk = open(os.path.join(queue, f"{n}.wrk"), "rb").read()
        out.write(b"%d %d\n" % (len(txt), len(wrk)) + txt + wrk)
EOF
    : >"$base/m.txt"
    : >"$base/w.txt"
    : >"$base/n.txt"
    for _ in $(seq "$runs"); do
      fresh_tree "$root"
      cp "$log" "$root/call.log"
      seconds run_morvane "$root" call.log >>"$base/m.txt"
      rm -rf "$root/spool/mqueue" && mkdir "$root/spool/mqueue"
      seconds "$writer" "$base/pairs.pack" "$root/spool/mqueue" >>"$base/w.txt"
      seconds sh -c 'exec nkf -S -j "$1" >/dev/null' nkf "$root/call.log" \
        >>"$base/n.txt"
    done
    m=$(median <"$base/m.txt")
    w=$(median <"$base/w.txt")
    n=$(median <"$base/n.txt")
    awk -v fs="$fs" -v items="$items" -v calls="$calls" -v m="$m" -v w="$w" \
      -v n="$n" 'BEGIN {
        printf "%-6s %7d %9.1f %11.2f %10.2f %8.2f %9.2f %9.1f\n", fs, items,
          calls / items, m, w, n, m / w, m / n }'
    rm -rf "$root" "$base/pairs.pack"
  done
done
