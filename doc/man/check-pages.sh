#!/bin/sh
# Installs the build into a scratch prefix and renders every installed
# manual page with man by its name and section, as a reader would after
# the install (MANPATH naming the prefix's manual): each page must be
# found there, compressed as Debian keeps pages, and render without a
# single warning.
set -eu
build=$1 pages=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
status=0
for source in "$pages"/*.1 "$pages"/*.5; do
  name=$(basename "$source")
  installed=$prefix/share/man/man${name##*.}/$name.gz
  if [ ! -f "$installed" ]; then
    echo "$name is not installed in $prefix/share/man"
    status=1
    continue
  fi
  if ! gzip -dc "$installed" | cmp -s - "$source"; then
    echo "$installed is not $source compressed"
    status=1
  fi
  page=${name%.*} section=${name##*.}
  found=$(MANPATH="$prefix/share/man" man -w "$section" "$page" 2>&1) || true
  if [ "$found" != "$installed" ]; then
    echo "man $section $page finds \"$found\", not $installed"
    status=1
    continue
  fi
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 MANPATH="$prefix/share/man" \
    man --warnings "$section" "$page" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then
    echo "$name: $warnings"
    status=1
  fi
done
for program in morvane kelto brastin sorvidet morvane-deliver mmencode; do
  [ -x "$prefix/bin/$program" ] || { echo "bin/$program is not installed"; status=1; }
done
exit $status
