// The .COM entry at 0100h: the stack, .bss, the memory block, the command
// line as argc/argv, then main and its exit code.
#include "zelkov/platform.h"
#include "dos.h"

int main(int argc, char **argv);

// The linker script places this first, at 0100h.  DOS has given the program
// all free memory and SP near the top of the segment; the stack moves to
// just above .bss (high half of ESP zero, as -m16 code addresses through
// ESP), and the block shrinks to the program so that 48h can find memory.
asm(".section .text.dos_entry,\"ax\",@progbits\n"
    ".globl _start\n"
    "_start:\n"
    "    cld\n"
    "    movw %cs, %ax\n"
    "    addw $__program_paragraphs, %ax\n"
    "    jc 1f\n"
    "    cmpw %ds:2, %ax\n"  // PSP:2, the segment after the memory DOS gave
    "    ja 1f\n"
    "    movl $__stack_top, %esp\n"
    "    movl $__bss_start, %edi\n"
    "    movl $__bss_end, %ecx\n"
    "    subl %edi, %ecx\n"
    "    xorb %al, %al\n"
    "    rep stosb\n"
    "    movw $__program_paragraphs, %bx\n"
    "    movb $0x4a, %ah\n"
    "    int $0x21\n"
    "    calll dos_start\n"
    "1:  movw $dos_no_memory, %dx\n"
    "    movb $0x09, %ah\n"
    "    int $0x21\n"
    "    movw $0x4c04, %ax\n"  // as when the buffer cannot be had
    "    int $0x21\n"
    "dos_no_memory:\n"
    "    .ascii \"Not enough memory\\r\\n$\"\n"
    ".text\n");

constexpr WORD PSP_TAIL = 0x80;  // length byte, text, CR
constexpr int MAX_ARGS = 64;
constexpr WORD CCH_PATH = 128;

static char szTail[128];
static char szProgram[CCH_PATH];
static char *apszArgs[MAX_ARGS + 1];

WORD dos_psp(void)
{
    WORD wCs;
    asm("movw %%cs, %0" : "=r"(wCs));
    return wCs;
}

// DOS 3 and later put the program's full path after the environment
// strings and a count word.
static void ProgramPath(void)
{
    WORD wEnv = dos_environment();
    WORD wOff = 0;
    while (far_peekb(wEnv, wOff) != 0 || far_peekb(wEnv, (WORD)(wOff + 1)) != 0)
        wOff++;
    wOff += 4;  // the two NULs and the count
    WORD i = 0;
    for (; i < CCH_PATH - 1 && far_peekb(wEnv, wOff) != 0; i++, wOff++)
        szProgram[i] = (char)far_peekb(wEnv, wOff);
    szProgram[i] = '\0';
}

static BOOL IsBlank(char ch)
{
    return ch == ' ' || ch == '\t';
}

static int BuildArguments(void)
{
    WORD cch = far_peekb(dos_psp(), PSP_TAIL);
    if (cch > sizeof szTail - 1)
        cch = sizeof szTail - 1;
    for (WORD i = 0; i < cch; i++)
        szTail[i] = (char)far_peekb(dos_psp(), (WORD)(PSP_TAIL + 1 + i));
    szTail[cch] = '\0';

    ProgramPath();
    int argc = 0;
    apszArgs[argc++] = szProgram;
    char *p = szTail;
    while (argc < MAX_ARGS) {
        while (IsBlank(*p) || *p == '\r')
            *p++ = '\0';
        if (*p == '\0')
            break;
        apszArgs[argc++] = p;
        while (*p != '\0' && *p != '\r' && !IsBlank(*p))
            p++;
    }
    apszArgs[argc] = nullptr;
    return argc;
}

void dos_install_run_guards(void);

extern "C" [[noreturn]] void dos_start(void)
{
    dos_install_run_guards();
    int argc = BuildArguments();
    plat_exit(main(argc, apszArgs));
}
