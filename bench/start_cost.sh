#!/usr/bin/env bash
# What a start of zelkov-sim costs: the help screen (-H) and a read of the
# whole chip (-Q -R:x), each run ROUNDS x 20 times by two builds side by side
# (batches taken in turn, so that both see the same machine), with the mean
# wall and CPU time of one run and the first build's over the second's.
#
#   bench/start_cost.sh ZELKOV_SIM ZELKOV_SIM_TO_COMPARE [ROUNDS]
#
# For libunicorn's cost to starts that never use --exe: the default build
# against one configured with -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON
# (tools/test-without-optional.sh makes one in build-without-optional).
set -euo pipefail
builds=("$(realpath "$1")" "$(realpath "$2")")
rounds=${3:-5}
batch=20
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# One batch: prints its wall and CPU (user + system) seconds.
batch_of() {
    local sim=$1
    shift
    TIMEFORMAT='%R %U %S'
    { time for ((i = 0; i < batch; i++)); do "$sim" "$@" >/dev/null 2>&1 || true; done; } 2>&1 |
        awk '{ print $1, $2 + $3 }'
}

for run in "-H" "-Q -R:x"; do
    read -ra args <<<"$run"
    "${builds[0]}" "${args[@]}" >/dev/null 2>&1 || true  # the flash file, made once
    declare -a wall=(0 0) cpu=(0 0)
    for ((r = 0; r < rounds; r++)); do
        for b in 0 1; do
            read -r w c < <(batch_of "${builds[$b]}" "${args[@]}")
            wall[$b]=$(awk -v a="${wall[$b]}" -v b="$w" 'BEGIN { print a + b }')
            cpu[$b]=$(awk -v a="${cpu[$b]}" -v b="$c" 'BEGIN { print a + b }')
        done
    done
    awk -v run="$run" -v n=$((rounds * batch)) -v w0="${wall[0]}" -v w1="${wall[1]}" \
        -v c0="${cpu[0]}" -v c1="${cpu[1]}" 'BEGIN {
        printf "zelkov-sim %-8s wall %5.1f ms against %5.1f ms (%.2fx), CPU %5.1f ms against %5.1f ms (%.2fx)\n",
               run, 1000 * w0 / n, 1000 * w1 / n, w0 / w1, 1000 * c0 / n, 1000 * c1 / n, c0 / c1 }'
done
