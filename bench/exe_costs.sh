#!/usr/bin/env bash
# What one guest operation costs zelkov-sim --exe on the host (Unicorn's
# price, not the emulated time): a small program (bench/exe_costs.s) runs a
# loop of 4 194 304 stores, loads, port reads, port writes or BIOS-area reads,
# and an empty loop beside them; each is run ROUNDS times on the Quarl and on
# the Morva (whose window takes its stores from a hook of Unicorn's), and the
# median CPU time of a run less the empty loop's, over the loop's turns, is
# what one operation costs.  Needs GNU as and ld.
#
#   bench/exe_costs.sh [ZELKOV_SIM] [ROUNDS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
sim=$(realpath "${1:-$top/build/zelkov-sim}")
rounds=${2:-5}
readonly turns=4194304
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
as --32 -o costs.o "$top/bench/exe_costs.s"
ld -m elf_i386 --oformat binary -Ttext 0x100 -e 0x100 -o costs.com costs.o

# The median CPU seconds (user + system) of ROUNDS runs of one loop.
median_cpu() {
    local board=$1 option=$2
    TIMEFORMAT='%U %S'
    for ((r = 0; r < rounds; r++)); do
        { time "$sim" --board "$board" --flash "$board.rom" --exe costs.com -- "$option" \
            >/dev/null 2>&1; } 2>&1 | awk '{ print $1 + $2 }'
    done | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

declare -A base
printf '%-28s %10s %10s\n' "ns a guest operation" quarl morva
for board in quarl morva; do
    base[$board]=$(median_cpu "$board" -n)
done
for op in "-s:store to RAM" "-l:load from RAM" "-i:read of port 61h" \
          "-o:write to port 80h" "-w:read of the BIOS area"; do
    option=${op%%:*}
    line=$(printf '%-28s' "${op#*:}")
    for board in quarl morva; do
        t=$(median_cpu "$board" "$option")
        line+=$(awk -v t="$t" -v b="${base[$board]}" -v n=$turns \
            'BEGIN { printf " %10.1f", (t - b) * 1e9 / n }')
    done
    echo "$line"
done
awk -v q="${base[quarl]}" -v m="${base[morva]}" -v n=$turns \
    'BEGIN { printf "%-28s %10.1f %10.1f\n", "a turn, with the start", q * 1e9 / n, m * 1e9 / n }'
