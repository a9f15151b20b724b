#!/usr/bin/env bash
# Builds the package and runs every test: once in a release build, once
# under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
cmake --workflow --preset default
cmake --workflow --preset sanitize
