#!/usr/bin/env bash
# Installs, with apt-get, what a fresh Debian machine lacks for building and
# testing the package and for running the example; installs nothing when
# everything is there. The README says what and why.
set -euo pipefail

missing=()
have_command() { command -v "$1" >/dev/null 2>&1; }
have_package() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'ok installed'; }

have_command cmake || missing+=(cmake)
have_command g++ || missing+=(g++)
have_command make || missing+=(make)
have_command python3 || missing+=(python3)
have_command iconv || missing+=(libc-bin)
have_command faketime || missing+=(faketime)
have_command man || missing+=(man-db)  # the manual pages' test
have_package libgtest-dev || have_package googletest || missing+=(libgtest-dev)
# The attachment dialog's terminal entry from the system's terminal database.
have_package libncurses-dev || missing+=(libncurses-dev)
# The mail and news systems: the example and the tests start private
# instances of both, and the walk-through of doc/debian-cycle.md sets up
# the system's own.
have_package postfix || missing+=(postfix)
have_package inn2 || missing+=(inn2)
# ss and ip: the walk-through's test (its own loopback, the listening ports).
have_command ss || missing+=(iproute2)
# The queue runner's kill test stops it at chosen system calls.
have_command strace || missing+=(strace)
# The Debian package: cpack reads its dependencies with dpkg-shlibdeps, and
# its test judges it with lintian.
have_command dpkg-shlibdeps || missing+=(dpkg-dev)
have_command lintian || missing+=(lintian)
for extra in "$@"; do
  have_command "$extra" || have_package "$extra" || missing+=("$extra")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
$sudo apt-get update -qq
export DEBIAN_FRONTEND=noninteractive
if [[ " ${missing[*]} " == *" postfix "* ]]; then
  # A mail system for this machine alone: no questions while it installs.
  echo "postfix postfix/main_mailer_type select Local only" |
    $sudo debconf-set-selections
  echo "postfix postfix/mailname string $(hostname)" |
    $sudo debconf-set-selections
fi
if ! $sudo apt-get install -y -qq "${missing[@]}"; then
  # inn2's setup stops on a machine whose host name has no domain: give its
  # configuration one and finish the setup.
  if [ -f /etc/news/inn.conf ] && ! grep -q '^domain:' /etc/news/inn.conf; then
    echo 'domain: localdomain' | $sudo tee -a /etc/news/inn.conf >/dev/null
  fi
  $sudo dpkg --configure -a
fi
