#!/usr/bin/env bash
# Builds the package and converts the bundled capture log of one call into a
# scratch spool under out/example/, then shows what morvane printed and
# what landed in the mail queue: each pair with its envelope, headers and
# body decoded by tools/show-queue.py (Python's email package), news
# articles unwrapped from their mail to the news user, all in UTF-8.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target morvane >/dev/null

top=$PWD
root=$top/out/example
rm -rf "$root"
mkdir -p "$root/etc" "$root/spool/mqueue" "$root/tmp" "$root/home"
printf 'directory SpoolDir \\spool\r\ndefine Hostname mypc\r\ndefine Domainname example.jp\r\ndefine morvane.topGroup local.\r\n' \
  >"$root/etc/NETWORK.DEF"
printf '佐藤　健\n  山歩きの会 会報係\n' | iconv -f UTF-8 -t CP932 | sed 's/$/\r/' \
  >"$root/home/SIGNATUR"  # appended to the library lists
cp examples/call.log "$root/call.log"
touch -d '1995-03-12 22:47 +0900' "$root/call.log"  # when the call ended

echo "== morvane -f call.log (its output, shown in UTF-8)"
(cd "$root" && MORVANE_ROOT="$root" ETC='\etc' TMP='\tmp' HOME='\home' USER=taro \
  "$top/build/bin/morvane" -f call.log) | iconv -f CP932 -t UTF-8
echo
echo "== the mail queue, spool/mqueue (sequence.seq: $(tr -d '\r\n' <"$root/spool/mqueue/sequence.seq"))"
python3 tools/show-queue.py "$root/spool/mqueue"
