# Ports of each width, configuration mechanism #1, the PCI BIOS and the BIOS
# area, seen from real mode: 17 bytes of results on standard output.
.include "dos.inc"
.text
    mov $0x80000000, %eax       # bus 0, device 0, function 0, register 0
    mov $0xCF8, %dx
    out %eax, %dx
    mov $0xCFC, %dx
    in %dx, %eax
    mov %eax, result
    mov %eax, %ebx
    mov $0xCF8, %dx
    in %dx, %eax
    mov %eax, result + 4
    mov $0xCFE, %dx             # the device identifier, as a word
    in %dx, %ax
    mov %ax, result + 8
    mov %bx, %dx                # int 1Ah B102h: find the device just read
    shr $16, %ebx
    mov %bx, %cx
    xor %si, %si
    mov $0xB102, %ax
    int $0x1A
    mov %bx, result + 10
    setc result + 12
    mov $0xFFFF, %dx            # and one that no board has
    mov $0xB102, %ax
    int $0x1A
    mov %ah, result + 13
    setc result + 14
    mov $0xE000, %ax
    mov %ax, %fs
    mov %fs:0, %al
    mov %al, result + 15
    in $0x61, %al
    mov %al, result + 16
    write_stdout result, 17
    exit 0
result: .fill 17
