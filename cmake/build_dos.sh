#!/usr/bin/env bash
# Builds the dos preset's tree (build-dos) from the default build: its
# first use configures it, later ones only build what changed.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
[ -f build-dos/CMakeCache.txt ] || cmake --preset dos >/dev/null
cmake --build --preset dos
