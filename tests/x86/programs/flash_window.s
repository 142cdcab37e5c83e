# Opens the Quarl's BIOS area onto the flash, reads a byte and closes it.
# With "-m" on the command line it first masks interrupts and turns the cache
# off, as a flash access must ("-p": masks them with POPF instead of CLI);
# with "-t" it also waits past a timer tick and enables interrupts while the
# flash is still showing; with "-c", "-f", "-o" or "-e" it then asks DOS for
# the time, a file's attributes, or a byte on standard output or error.
.include "dos.inc"
.text
    cmpb $0, 0x80
    je open
    cmpb $'p', 0x82
    jne 1f
    pushfw
    popw %ax
    and $0xFDFF, %ax
    pushw %ax
    popfw
    jmp 2f
1:  cli
2:  mov %cr0, %eax
    or $0x60000000, %eax
    mov %eax, %cr0
    wbinvd
open:
    mov $0x80000070, %eax       # 591 registers 70h, 71h, 68h, 69h: all zero
    call set_pair
    mov $0x80000068, %eax
    call set_pair
    mov $0xE000, %ax
    mov %ax, %fs
    mov %fs:0, %al
    cmpb $'c', 0x82
    jne 1f
    mov $0x2C, %ah
    int $0x21
1:  cmpb $'f', 0x82
    jne 1f
    mov $0x4300, %ax
    mov $name, %dx
    int $0x21
1:  cmpb $'o', 0x82
    jne 1f
    write_stdout name, 1
1:  cmpb $'e', 0x82
    jne 1f
    mov $0x40, %ah
    mov $2, %bx
    mov $name, %dx
    mov $1, %cx
    int $0x21
1:  cmpb $'t', 0x82
    jne done
    mov $2000000, %ecx          # about 60 ms of code
1:  dec %ecx
    jnz 1b
    sti
    in $0x61, %al
done:
    exit 0

set_pair:
    mov $0xCF8, %dx
    out %eax, %dx
    mov $0xCFC, %dx
    xor %al, %al
    out %al, %dx
    inc %dx
    out %al, %dx
    ret

name:
    .asciz "X"
