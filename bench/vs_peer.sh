#!/usr/bin/env bash
# zelkov-sim beside flashrom's dummy SPI emulator (SST25VF040, 512 KB) on the
# same random 512 KB image: program, program and verify, read and compare,
# in alternating pairs, each flash file reset before every run.  Prints the
# median of the per-pair wall-time ratios (zelkov / flashrom) and zelkov's
# emulated time (how long the real board would take).
#
#   bench/vs_peer.sh [pairs]     (default 11; ZELKOV_SIM=path overrides the binary)
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
sim=${ZELKOV_SIM:-$top/build/zelkov-sim}
pairs=${1:-11}
size=$((512 * 1024))

if ! command -v flashrom >/dev/null; then
  echo "vs_peer: flashrom is not installed (Debian package flashrom); nothing to compare" >&2
  exit 1
fi
if [ ! -x "$sim" ]; then
  echo "vs_peer: no zelkov-sim at $sim; build it first (cmake --build build)" >&2
  exit 1
fi
if ! [[ $pairs =~ ^[1-9][0-9]*$ ]]; then
  echo "vs_peer: the number of pairs must be a positive integer, not '$pairs'" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

head -c "$size" /dev/urandom >img.bin
# The emulated chip's factory contents, which zelkov-sim makes for a new file.
"$sim" --flash factory.bin -- -Q -R:unused.bin >/dev/null 2>&1
rm -f unused.bin

readonly peer=(flashrom -p dummy:emulate=SST25VF040.REMS,image=peer.rom -c SST25VF040)

# Wall seconds of one run, its output discarded; a failed run ends the benchmark.
seconds() {
  local start=$EPOCHREALTIME status=0
  "$@" >out.txt 2>&1 || status=$?
  local end=$EPOCHREALTIME
  if [ "$status" -ne 0 ]; then
    echo "vs_peer: failed (exit $status): $*" >&2
    tail -5 out.txt >&2
    exit 1
  fi
  echo "$start $end" | awk '{ printf "%.6f\n", $2 - $1 }'
}

median() {
  sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Both flash files back to the contents an operation starts from, no read file.
reset() {
  cp "$1" zelkov.rom
  cp "$1" peer.rom
  rm -f read.bin
}

# One operation: its name, the contents the flash files start from, zelkov's
# switches, flashrom's options.  Leaves the median times in zelkov_median and
# peer_median, and checks that every run did its work.
measure() {
  local name=$1 start=$2 zelkov=$3 flashrom=$4
  local ratios=() ztimes=() ptimes=() emulated="" z p
  for ((i = 0; i < pairs; i++)); do
    for side in $((i % 2)) $((1 - i % 2)); do
      reset "$start"
      if ((side == 0)); then
        z=$(seconds "$sim" --flash zelkov.rom --stats -- $zelkov)
        grep -q "Completed OK!" out.txt || { echo "vs_peer: zelkov's $name did not complete" >&2; exit 1; }
        emulated=$(sed -n 's/^zelkov-sim: emulated time \([0-9.]*\) s$/\1/p' out.txt)
        cmp -s zelkov.rom img.bin || { echo "vs_peer: zelkov's $name left the wrong flash" >&2; exit 1; }
      else
        p=$(seconds "${peer[@]}" $flashrom)
        cmp -s peer.rom img.bin || { echo "vs_peer: flashrom's $name left the wrong flash" >&2; exit 1; }
      fi
    done
    ratios+=("$(awk -v z="$z" -v p="$p" 'BEGIN { printf "%.4f\n", z / p }')")
    ztimes+=("$z")
    ptimes+=("$p")
  done
  zelkov_median=$(printf '%s\n' "${ztimes[@]}" | median)
  peer_median=$(printf '%s\n' "${ptimes[@]}" | median)
  printf '%-20s %8.3f s %8.3f s %8.2f %10s s\n' "$name" "$zelkov_median" "$peer_median" \
    "$(printf '%s\n' "${ratios[@]}" | median)" "$emulated"
}

peer_version=$(dpkg-query -W -f '${Version}' flashrom 2>/dev/null || echo "of unknown version")
# The binary as the checkout names it, the same on every machine.
echo "zelkov-sim ${sim#"$top"/} beside flashrom $peer_version"
echo "$pairs alternating pairs, $(nproc --all) cores, load average $(cut -d' ' -f1-3 /proc/loadavg), $(date -u '+%Y-%m-%d %H:%M UTC')"
printf '%-20s %10s %10s %8s %12s\n' "512 KB" "zelkov" "flashrom" "ratio" "emulated"
measure "program" factory.bin "-F:img.bin -Q" "-w img.bin -n"
peer_program=$peer_median
measure "program and verify" factory.bin "-F:img.bin -B -Q" "-w img.bin"
printf '%-20s %8.3f s %8.3f s %8.2f\n' "  beside -w -n" "$zelkov_median" "$peer_program" \
  "$(awk -v z="$zelkov_median" -v p="$peer_program" 'BEGIN { printf "%.4f\n", z / p }')"
measure "read" img.bin "-Q -R:read.bin" "-r read.bin"
cmp -s read.bin img.bin || { echo "vs_peer: the read file does not hold the image" >&2; exit 1; }
measure "compare" img.bin "-C -F:img.bin -Q" "-v img.bin"
echo "ratio: median of zelkov / flashrom over the pairs (\"beside -w -n\": of the medians);"
echo "flashrom's -w waits about 1 s before it verifies; emulated: zelkov's time on the real board."
