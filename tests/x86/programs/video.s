# The screen through int 10h: clear in white on blue, a blinking red X three
# times at row 3 column 5, then the blink bit as intensity and a Y; then the
# screen scrolls up a row in yellow on black.
.include "dos.inc"
.text
    mov $0x0600, %ax
    mov $0x1F, %bh
    xor %cx, %cx
    mov $0x184F, %dx
    int $0x10
    mov $0x02, %ah
    xor %bh, %bh
    mov $0x0305, %dx
    int $0x10
    mov $0x0958, %ax
    mov $0x9C, %bl
    mov $3, %cx
    int $0x10
    mov $0x1003, %ax
    xor %bl, %bl
    int $0x10
    mov $0x0959, %ax
    mov $0x9C, %bl
    mov $1, %cx
    int $0x10
    mov $0x0601, %ax
    mov $0x0E, %bh
    xor %cx, %cx
    mov $0x184F, %dx
    int $0x10
    exit 0
