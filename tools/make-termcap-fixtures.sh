#!/usr/bin/env bash
# Makes the terminal entry fixtures of the termcap tests from the machine's
# ncurses terminal database (Debian packages ncurses-bin and ncurses-base;
# `tools/install-deps.sh ncurses-bin` installs them):
#
#   infocmp -C TERM      > tests/termcap/TERM.termcap   (termcap form)
#   infocmp -1 -x TERM   > tests/termcap/TERM.terminfo  (terminfo form)
#   tput -T TERM cup ROW COLUMN, as hexadecimal bytes, for a few positions
#                        > tests/termcap/TERM.cup
#
# for TERM in xterm vt100 linux screen ansi. The tests read the termcap form
# with our reader and judge what it decodes by the terminfo form. Run from
# the top of the tree; the files are committed, so the tests need no ncurses.
set -euo pipefail

cd "$(dirname "$0")/.."
command -v infocmp >/dev/null || {
  echo "infocmp not found: install ncurses-bin" >&2
  exit 1
}
mkdir -p tests/termcap
for term in xterm vt100 linux screen ansi; do
  infocmp -C "$term" > "tests/termcap/$term.termcap"
  infocmp -1 -x "$term" > "tests/termcap/$term.terminfo"
  for position in "0 0" "21 0" "19 0" "0 79" "23 79" "99 120"; do
    set -- $position
    printf '%s %s %s\n' "$1" "$2" "$(tput -T "$term" cup "$1" "$2" | od -An -tx1 | tr -d ' \n')"
  done > "tests/termcap/$term.cup"
done
infocmp -V > tests/termcap/VERSION
