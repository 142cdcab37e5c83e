# Every answer of a critical-error handler on a write-protected disk: the
# handler answers from a table and notes what DOS gave it; the results on
# standard output, then an abort that ends the program.
.include "dos.inc"
.text
    mov $0x2524, %ax            # the handler
    mov $handler, %dx
    int $0x21
    mov $0x3D01, %ax            # open the test's file for writing
    mov $name, %dx
    int $0x21
    mov %ax, handle

    call write_one              # ignored: as if written
    mov %ax, result + 0
    setc result + 2
    call write_one              # retried twice, then failed
    mov %ax, result + 3
    setc result + 5
    call write_one              # retried until DOS fails it
    mov %ax, result + 6
    setc result + 8
    mov $0x3C00, %ax            # create, ignored where ignore is not allowed
    xor %cx, %cx
    mov $name, %dx
    int $0x21
    mov %ax, result + 9
    setc result + 11
    mov calls, %al
    mov %al, result + 12
    write_stdout result, 20

    call write_one              # aborted: the program ends here
    write_stdout never, 5
    exit 9

write_one:
    mov $0x4000, %ax
    mov handle, %bx
    mov $4, %cx
    mov $name, %dx
    int $0x21
    ret

handler:
    push %bx
    mov %cs:calls, %bl
    cmp $0, %bl
    jne 1f
    mov %ah, %cs:result + 13    # what the first call was given
    mov %al, %cs:result + 14
    mov %di, %cs:result + 15
    mov %bp, %es
    mov %es:4(%si), %bx
    mov %bx, %cs:result + 17
    mov %cs:calls, %bl
1:  xor %bh, %bh
    mov %cs:answers(%bx), %al
    incb %cs:calls
    pop %bx
    iret

name: .asciz "IN.TXT"
never: .ascii "never"
answers: .byte 0, 1, 1, 3, 1, 1, 1, 1, 1, 1, 0, 2
calls: .byte 0
handle: .word 0
result: .fill 20
