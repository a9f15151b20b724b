#!/usr/bin/env bash
# Builds the package and runs the whole cycle of the bundled example call in
# the scratch tree out/example/: morvane converts the call, morvane-deliver
# hands the queue to a private Postfix and INN (started in a scratch folder
# on the loopback address, never touching the machine's own configuration),
# the mail and the articles are read back, kelto makes a download request
# and a reply (a scripted editor making the user's edits), morvane-deliver
# puts them into the request mailboxes, and brastin writes the script and
# the message file of the next call. tools/example-cycle.py runs the steps
# and ends with one "cycle:" line per step.
#
# The servers need root; without it the steps that need them are skipped
# and said so, and the rest still runs.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default \
  --target morvane morvane-deliver kelto brastin mmencode >/dev/null
exec python3 tools/example-cycle.py build/bin out/example
