#!/usr/bin/env bash
# The house's layers, as their includes show them: the core reaches nothing
# but its own headers, the emulated PC knows nothing of the system, the
# hosted seam nothing of the launcher above it, and the launcher uses the
# seam only through its hosted headers.
set -euo pipefail
top=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$top"
status=0

# refuse DIRS... -- PATTERN WHY: every include in DIRS that matches PATTERN.
refuse() {
    local dirs=()
    while [ "$1" != -- ]; do
        dirs+=("$1")
        shift
    done
    local pattern=$2 why=$3 found
    found=$(grep -rnE --include='*.cpp' --include='*.h' "^#include \"($pattern)" "${dirs[@]}" || true)
    if [ -n "$found" ]; then
        echo "$why:"
        echo "$found"
        status=1
    fi
}

refuse src/base src/driver src/machine src/flash src/banner include -- 'sim/|hosted/|launcher/' \
    "the core includes only its own headers"
refuse sim -- 'zelkov/|hosted/|launcher/' "the emulated PC knows nothing of the system"
refuse src/platform/hosted -- 'launcher/' "the hosted seam knows nothing of the launcher"
refuse src/launcher -- 'hosted/hosted_internal.h|zelkov/' \
    "the launcher uses the seam only through hosted/hosted.h and hosted/console.h"
exit $status
