#!/usr/bin/env bash
# Reports how a .COM fills its one 64 KB segment: code, data, .bss, stack.
set -euo pipefail
elf=$1 name=$2
addr() { echo $(( 16#$(nm "$elf" | awk -v s="$1" '$3 == s { print $1 }') )); }
read -r text rodata data <<<"$(size -A "$elf" | awk '$1 == ".text" { t = $2 } $1 == ".rodata" { r = $2 }
                                                   $1 == ".data" { d = $2 } END { print t + 0, r + 0, d + 0 }')"
bss=$(( $(addr __bss_end) - $(addr __bss_start) ))
stack=$(( $(addr __stack_top) - ( ($(addr __bss_end) + 15) / 16 * 16 ) ))
file=$(( $(addr __image_end) - 0x100 ))
echo "$name: code $text, rodata $rodata, data $data, bss $bss, stack $stack bytes;" \
     "file $file bytes; $(addr __stack_top) of 65536 bytes of the segment in use"
