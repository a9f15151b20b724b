#!/usr/bin/env bash
# Builds the package and converts the bundled capture log of one call into a
# scratch spool under out/example/, then shows what morvane printed and
# what landed in the mail queue (Shift-JIS and ISO-2022-JP shown as UTF-8).
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target morvane >/dev/null

top=$PWD
root=$top/out/example
rm -rf "$root"
mkdir -p "$root/etc" "$root/spool/mqueue" "$root/tmp"
printf 'directory SpoolDir \\spool\r\ndefine Hostname mypc\r\ndefine Domainname example.jp\r\ndefine morvane.topGroup local.\r\n' \
  >"$root/etc/NETWORK.DEF"
cp examples/call.log "$root/call.log"
touch -d '2026-12-20 09:30 +0900' "$root/call.log"

echo "== morvane -f call.log (its output, shown in UTF-8)"
(cd "$root" && MORVANE_ROOT="$root" ETC='\etc' TMP='\tmp' USER=taro \
  "$top/build/bin/morvane" -f call.log) | iconv -f CP932 -t UTF-8
echo
for txt in $(ls "$root/spool/mqueue"/*.txt 2>/dev/null | sort -V); do
  echo "== ${txt#$root/} (envelope: $(tr '\r\n' ' ' <"${txt%.txt}.wrk"))"
  iconv -f ISO-2022-JP -t UTF-8 "$txt" | tr -d '\r'
  echo
done
