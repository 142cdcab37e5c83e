#!/usr/bin/env bash
# Builds and tests a second tree as a machine without the optional packages
# would: no libunicorn (nor pkg-config to find it), no jemalloc, no -m16
# support (g++-multilib), and no dosbox, mtools, tmux or flashrom on PATH.
# What needs them must skip with its reason; anything that fails is a test
# that assumes a package.
#
#   tools/test-without-optional.sh [BUILD_DIR]     (default build-without-optional)
set -euo pipefail
cd "$(dirname "$0")/.."
tree=${1:-build-without-optional}
hidden=(dosbox mformat mcopy mtools tmux flashrom)

# PATH as it is, less the hidden programs: every other command, linked
# into one directory in PATH's order.  It stays in the tree, whose cache
# names the compiler and ninja through it.
bin=$tree/path
rm -rf "$bin"
mkdir -p "$bin"
bin=$(cd "$bin" && pwd)
IFS=: read -ra dirs <<<"$PATH"
for dir in "${dirs[@]}"; do
    [ -d "$dir" ] || continue
    for program in "$dir"/*; do
        name=${program##*/}
        [ -x "$program" ] && [ ! -e "$bin/$name" ] || continue
        [[ " ${hidden[*]} " == *" $name "* ]] && continue
        ln -s "$program" "$bin/$name"
    done
done
export PATH=$bin

cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON -DJEMALLOC_LIBRARY=JEMALLOC_LIBRARY-NOTFOUND \
    -DZELKOV_DOS_BUILD=OFF -DZELKOV_BENCH=OFF
cmake --build "$tree"
ctest --test-dir "$tree" -j8 --output-on-failure

# --exe there says how to have it.
remedy="install libunicorn-dev, then rebuild (cmake --preset default --fresh)"
said=$("$tree/zelkov-sim" --exe ZELKOV.COM 2>&1) && status=0 || status=$?
if [ "$status" -ne 64 ] || [[ "$said" != *"$remedy"* ]]; then
    echo "zelkov-sim --exe without libunicorn ended $status, saying: $said" >&2
    echo "(expected 64 and: $remedy)" >&2
    exit 1
fi
