/* ZELKOV.COM: one segment from the PSP at 0 to the top of the stack.  DOS
   loads the file at 0100h; .bss and the stack follow it in memory. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

/* The deepest run of the end-to-end cases under zelkov-sim --exe --stats
   (a program with -V) takes 1316 bytes of stack; 8 KB is six times that,
   room for the interrupt handlers and TSRs that share the stack on a real
   PC.  A test keeps the measured use under half of this. */
MIN_STACK = 0x2000;

SECTIONS
{
    . = 0x100;
    .text : {
        KEEP(*(.text.dos_entry))
        *(.text .text.*)
    }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    __image_end = .;
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        __bss_end = .;
    }
    /* The stack follows .bss, and the program keeps no more of the segment
       than that, so that the memory above is free for its buffer (and for a
       program it runs); its top stays below 64 KB so that the high half of
       ESP is zero. */
    __stack_top = ALIGN(__bss_end, 16) + MIN_STACK;
    __program_paragraphs = __stack_top / 16;

    /* Nothing runs static constructors on DOS. */
    .init_array : { KEEP(*(.init_array .init_array.* .ctors .ctors.*)) }
    ASSERT(SIZEOF(.init_array) == 0, "static constructors: the .COM has nothing to run them")
    ASSERT(__stack_top <= 0xFFF0,
           "code, data and an 8 KB stack do not fit one 64 KB segment")

    /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) }
}
