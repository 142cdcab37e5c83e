# Spins for about 30 ms of code, masks the cache bits on, and halts.
.include "dos.inc"
.text
    mov $1000000, %ecx
1:  dec %ecx
    jnz 1b
    mov %cr0, %eax
    or $0x60000000, %eax
    mov %eax, %cr0
    cli
    in $0x61, %al
    hlt
    exit 1
