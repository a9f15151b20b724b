#!/bin/sh
# Kanji conversion throughput: our SjisToJis, JisToSjis and CopyToJis beside
# nkf and iconv on the same Shift-JIS corpus. Run by hand:
#   bench/run_kanji_bench.sh [megabytes] [release build dir]
set -eu

megabytes=${1:-32}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${2:-/tmp/morvane-bench-release}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! { cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release \
  -DMORVANE_TESTS=OFF &&
  cmake --build "$build_dir" --target kanji_bench -j8; } >"$work/build.log" 2>&1
then
  cat "$work/build.log"
  exit 1
fi
"$build_dir/bench/kanji_bench" "$megabytes" "$work/corpus.sjis" \
  "$work/corpus.jis"

sjis_bytes=$(wc -c <"$work/corpus.sjis")

# Best wall time of three runs of a command, in MB/s of the Shift-JIS corpus.
rate() {
  label=$1
  shift
  best=
  for _ in 1 2 3; do
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    best=$(echo "$start $end ${best:-}" |
      awk '{t = $2 - $1; if ($3 != "" && $3 < t) t = $3; print t}')
  done
  echo "$best $sjis_bytes" |
    awk -v label="$label" '{printf "%-34s %8.1f MB/s\n", label, $2 / 1e6 / $1}'
}

if command -v nkf >/dev/null; then
  rate "nkf -S -j (to JIS)" nkf -S -j "$work/corpus.sjis"
  rate "nkf -J -s (to Shift-JIS)" nkf -J -s "$work/corpus.jis"
else
  echo "nkf not installed (apt-get install -y nkf)"
fi
rate "iconv -f CP932 -t ISO-2022-JP" iconv -f CP932 -t ISO-2022-JP \
  "$work/corpus.sjis"
rate "iconv -f ISO-2022-JP -t CP932" iconv -f ISO-2022-JP -t CP932 \
  "$work/corpus.jis"

# The tools shift back with ESC "(B" where we write ESC "(J"; otherwise all
# must give the same bytes.
LC_ALL=C sed 's/\x1b(J/\x1b(B/g' "$work/corpus.jis" >"$work/corpus.jis-b"
iconv -f CP932 -t ISO-2022-JP "$work/corpus.sjis" >"$work/iconv.jis"
if cmp -s "$work/iconv.jis" "$work/corpus.jis-b"; then
  echo "iconv's ISO-2022-JP is ours byte for byte (ESC \"(B\" for ESC \"(J\")"
else
  echo "iconv's ISO-2022-JP differs from ours"
fi
if command -v nkf >/dev/null; then
  nkf -S -j "$work/corpus.sjis" >"$work/nkf.jis"
  if cmp -s "$work/nkf.jis" "$work/corpus.jis-b"; then
    echo "nkf's ISO-2022-JP is ours byte for byte (ESC \"(B\" for ESC \"(J\")"
  else
    echo "nkf's ISO-2022-JP differs from ours"
  fi
fi
