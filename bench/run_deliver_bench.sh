#!/usr/bin/env bash
# Queue runner benchmark: a 10k-item log's pairs handed on batched and one
# by one to private Postfix and INN instances (the articles over NNTP,
# streamed and with IHAVE, and as rnews batches), beside INN's rnews given
# the same batches and all the articles as one file, and a minimal SMTP
# client giving the same mails over one sendmail -bs
# (bench/deliver_bench.py says what is timed). Run as root.
#
#   bench/run_deliver_bench.sh [--items N] [--runs R] [--work DIR]
#                              [--trees DIR] [--batched-only]
#                              [--articles-only] [--once ROW]
#
# BUILD_DIR (default /tmp/build-bench) holds the Release build.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${BUILD_DIR:-/tmp/build-bench}

"$top/tools/install-deps.sh"
cmake -S "$top" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DMORVANE_TESTS=OFF >/dev/null
cmake --build "$build_dir" --target morvane morvane-deliver smtp_client_bench -j2 >/dev/null
exec python3 "$top/bench/deliver_bench.py" "$build_dir" "$@"
