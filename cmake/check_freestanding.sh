#!/usr/bin/env bash
# Compiles every core source the way the DOS build does (16-bit real mode,
# freestanding, no exceptions or RTTI) and checks that its code fits the one
# 64 KB segment it has.
set -euo pipefail
top=${1:-$(cd "$(dirname "$0")/.." && pwd)}
flags=(-m16 -march=i486 -Os -ffreestanding -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
       -fno-threadsafe-statics -Wall -I"$top/include")
# The 16-bit compile needs the compiler's 32-bit support files (g++-multilib);
# without them the check cannot run here, which is not a fault of the core.
if ! echo '#include <cstdint>' | g++ -m16 -ffreestanding -x c++ -fsyntax-only - 2>/dev/null; then
  echo "skipped: g++ cannot compile for -m16 here (install g++-multilib)"
  exit 77
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
status=0
mapfile -t sources < <(cd "$top" && ls src/driver/*.cpp src/machine/*.cpp src/flash/*.cpp \
                                       src/banner/*.cpp src/platform/format.cpp 2>/dev/null)
for src in "${sources[@]}"; do
  obj="$out/$(echo "$src" | tr / _).o"
  if ! g++ "${flags[@]}" -c "$top/$src" -o "$obj"; then
    echo "not freestanding: $src"
    status=1
  fi
done
[ "$status" -eq 0 ] || exit "$status"
# No helpers from libgcc: 64-bit division and the like do not exist on DOS.
undefined=$(nm -u "$out"/*.o | grep -E '__(u?div|u?mod)di3|__cxa_guard|_Unwind' || true)
if [ -n "$undefined" ]; then
  echo "core needs routines the DOS build does not have:"; echo "$undefined"; exit 1
fi
text=$(size -t "$out"/*.o | awk 'END { print $1 }')
echo "core: ${#sources[@]} files, $text bytes of code (limit 65536)"
[ "$text" -le 65536 ] || { echo "core code does not fit one 64 KB segment"; exit 1; }
