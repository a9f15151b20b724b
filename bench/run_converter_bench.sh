#!/usr/bin/env bash
# Converter benchmark: morvane converts synthetic capture logs of 10k, 30k
# and 100k items (bench/make_capture_log.py) into a fresh mail queue, beside
# `nkf -j` over the same bytes (the same Shift-JIS to ISO-2022-JP work with
# no screens, files or queue), and prints one table row per log: wall time
# and peak resident memory of each, from /usr/bin/time -v.
#
#   bench/run_converter_bench.sh [items ...]      (default: 10000 30000 100000)
#
# BENCH_DIR (default /tmp/morvane-bench) holds the logs, kept between runs,
# and the scratch trees; BUILD_DIR (default /tmp/build-bench) the Release
# build. SEED (default 1) chooses the logs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bench_dir=${BENCH_DIR:-/tmp/morvane-bench}
build_dir=${BUILD_DIR:-/tmp/build-bench}
seed=${SEED:-1}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10000 30000 100000)

"$top/tools/install-deps.sh" nkf time
cmake -S "$top" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DMORVANE_TESTS=OFF >/dev/null
cmake --build "$build_dir" --target morvane -j8 >/dev/null
morvane=$build_dir/bin/morvane
mkdir -p "$bench_dir"

# Seconds and peak RSS in MB of the command, from /usr/bin/time -v; the
# command's standard output goes to the file named first.
measure() {
  local out=$1 report=$bench_dir/time.txt
  shift
  /usr/bin/time -v -o "$report" "$@" >"$out"
  awk -F': ' '
    /Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0
                               for (i = 1; i <= n; i++) s = s * 60 + t[i] }
    /Maximum resident set size/ { rss = $2 / 1024 }
    END { printf "%.2f %.1f\n", s, rss }' "$report"
}

printf '%8s %8s %11s %7s %7s %9s %9s %9s\n' items "log MB" "morvane s" \
  "nkf s" ratio "us/item" "RSS MB" "nkf RSS"
for items in "${sizes[@]}"; do
  log=$bench_dir/call-$items-$seed.log
  [ -s "$log" ] || python3 "$top/bench/make_capture_log.py" --items "$items" \
    --seed "$seed" -o "$log" 2>/dev/null

  root=$bench_dir/tree
  rm -rf "$root"
  mkdir -p "$root/ETC" "$root/spool/mqueue" "$root/tmp"
  printf 'directory SpoolDir \\spool\r\ndefine Hostname mypc\r\ndefine Domainname mydom\r\n' \
    >"$root/ETC/NETWORK.DEF"
  cp "$log" "$root/call.log"  # a name from "/" would lie under MORVANE_ROOT

  read -r m_s m_rss < <(cd "$root" && measure "$bench_dir/morvane.out" \
    env -u ETC MORVANE_ROOT="$root" TMP='\tmp' USER=taro "$morvane" -f call.log)
  read -r n_s n_rss < <(measure /dev/null nkf -j "$root/call.log")

  pairs=$(find "$root/spool/mqueue" -name '*.wrk' | wc -l)
  if [ "$pairs" -ne "$items" ]; then
    echo "run_converter_bench: $items items gave $pairs queue pairs" >&2
    exit 1
  fi
  awk -v items="$items" -v bytes="$(stat -c %s "$log")" -v ms="$m_s" \
    -v ns="$n_s" -v mr="$m_rss" -v nr="$n_rss" 'BEGIN {
      printf "%8d %8.1f %11.2f %7.2f %7.0f %9.0f %9.1f %9.1f\n", items,
        bytes / 1048576, ms, ns, (ns > 0 ? ms / ns : 0), ms * 1e6 / items,
        mr, nr }'
done
rm -rf "$bench_dir/tree"
