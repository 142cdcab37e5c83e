# Memory blocks, files, keys and the command tail through int 21h; the
# results on standard output, then exit code 7.
.include "dos.inc"
.text
    mov $0x4A00, %ax            # keep 36 KB for the program
    mov $0x0900, %bx
    int $0x21
    setc result
    mov $0x4800, %ax            # the block after it
    mov $0x2000, %bx
    int $0x21
    mov %ax, result + 1
    mov $0x4800, %ax            # more than there is
    mov $0x9000, %bx
    int $0x21
    mov %ax, result + 3
    mov %bx, result + 5

    mov $0x3D00, %ax            # open a file that is not there
    mov $missing, %dx
    int $0x21
    mov %ax, result + 7
    setc result + 9

    mov $0x3C00, %ax            # create, write, close
    xor %cx, %cx
    mov $out_name, %dx
    int $0x21
    mov %ax, %bx
    mov %ax, result + 10
    mov $0x4000, %ax
    mov $5, %cx
    mov $out_text, %dx
    int $0x21
    mov $0x3E00, %ax
    int $0x21

    mov $0x5B00, %ax            # create it again as a new file: it exists
    xor %cx, %cx
    mov $out_name, %dx
    int $0x21
    mov %ax, result + 12

    mov $0x3D00, %ax            # read the test's file
    mov $in_name, %dx
    int $0x21
    mov %ax, %bx
    mov $0x3F00, %ax
    mov $10, %cx
    mov $result + 16, %dx
    int $0x21
    mov %ax, result + 14
    mov $0x3E00, %ax
    int $0x21

    mov $0x4406, %ax            # a key waits on standard input
    xor %bx, %bx
    int $0x21
    mov %al, result + 26
    mov $0x0800, %ax
    int $0x21
    mov %al, result + 27
    mov $0x4406, %ax            # and then the input has ended
    xor %bx, %bx
    int $0x21
    mov %al, result + 28
    mov 0x80, %al               # the command tail's length
    mov %al, result + 29

    mov $0x3D00, %ax            # open a file in a directory that is not there
    mov $no_directory, %dx
    int $0x21
    mov %ax, result + 30

    write_stdout result, 32
    write_stdout line, 9
    exit 7

missing: .asciz "MISSING.TXT"
no_directory: .asciz "NODIR\\MISSING.TXT"
out_name: .asciz "OUT.TXT"
in_name: .asciz "IN.TXT"
out_text: .ascii "ab\r\nc"
line: .ascii "\r\nend\rx\r\n"
result: .fill 32
