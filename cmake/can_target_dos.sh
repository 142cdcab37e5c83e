#!/usr/bin/env bash
# Succeeds when g++ can compile for 16-bit real mode: the -m16 build needs
# the compiler's 32-bit support files (g++-multilib).
echo '#include <cstdint>' | g++ -m16 -ffreestanding -x c++ -fsyntax-only - 2>/dev/null
