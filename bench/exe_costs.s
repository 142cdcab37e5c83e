# What one guest operation costs zelkov-sim --exe on the host: a loop of
# 4 194 304 of them a run, the option ("-s" and so on) picks which:
#   -n  nothing (the loop's own turn)    -s  a store to RAM
#   -l  a load from RAM                  -i  a read of port 61h
#   -o  a write to port 80h              -w  a read of the BIOS area at F000h
# The BIOS area goes through the emulated PC's memory map; "-w" first turns
# the cache off and masks interrupts, so that every read reaches the bus
# (on the Morva the area shows the flash from power-on).
.code16
.text
    mov 0x82, %bl
    mov $0xF000, %ax
    mov %ax, %fs
    mov $0x400000, %ecx
    mov $cell, %di
    cmp $'s', %bl
    je stores
    cmp $'l', %bl
    je loads
    cmp $'i', %bl
    je port_reads
    cmp $'o', %bl
    je port_writes
    cmp $'w', %bl
    je bios_reads
nothing:
    dec %ecx
    jnz nothing
    jmp done
stores:
    mov %cl, (%di)
    dec %ecx
    jnz stores
    jmp done
loads:
    mov (%di), %al
    dec %ecx
    jnz loads
    jmp done
port_reads:
    in $0x61, %al
    dec %ecx
    jnz port_reads
    jmp done
port_writes:
    out %al, $0x80
    dec %ecx
    jnz port_writes
    jmp done
bios_reads:
    cli
    mov %cr0, %eax
    or $0x60000000, %eax
    mov %eax, %cr0
    wbinvd
1:  mov %fs:(%di), %al
    inc %di
    dec %ecx
    jnz 1b
    sti
done:
    mov $0x4C00, %ax
    int $0x21

cell:
    .byte 0
