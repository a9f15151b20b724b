#!/usr/bin/env bash
# Makes examples/call.log, the capture log of one call as the terminal
# program writes it (code page 932, CR LF line ends), from its readable
# UTF-8 source examples/call.txt. Run it after editing call.txt and commit
# both files.
set -euo pipefail
cd "$(dirname "$0")/.."
src=examples/call.txt
log=examples/call.log

iconv -f UTF-8 -t CP932 "$src" | LC_ALL=C sed 's/$/\r/' >"$log.new"

# Every character must come back unchanged: a text that code page 932
# cannot hold would otherwise slip into the log as something else.
if ! LC_ALL=C sed 's/\r$//' "$log.new" | iconv -f CP932 -t UTF-8 | cmp -s - "$src"; then
  echo "make-example: $src does not survive code page 932" >&2
  rm -f "$log.new"
  exit 1
fi
mv "$log.new" "$log"
echo "wrote $log ($(wc -l <"$log") lines, $(wc -c <"$log") bytes)"
