#!/usr/bin/env bash
# Installs, with apt-get, whichever of the packages that build and test
# everything are missing (Debian 12): sudo tools/install-deps.sh
set -euo pipefail

packages=(
    cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev  # the build and its tests
    pkg-config libunicorn-dev libjemalloc-dev  # zelkov-sim --exe: the emulated PC's 486
    g++-multilib mtools                        # ZELKOV.COM and its floppy image
    dosbox tmux                                # the DOSBox and terminal tests
    flashrom                                   # bench/vs_peer.sh
)

need=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        need+=("$package")
done
if [ ${#need[@]} -eq 0 ]; then
    echo "every package is installed"
    exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
    echo "missing: ${need[*]}; run this as root (sudo $0)" >&2
    exit 1
fi
echo "installing: ${need[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${need[@]}"
