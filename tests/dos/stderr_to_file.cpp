// ERR2FILE.COM FILE PROGRAM [ARGUMENTS]: runs PROGRAM with its standard
// error sent to FILE and exits with PROGRAM's exit code.  The DOS shell can
// redirect only standard input and output.
#include "dos.h"
#include "zelkov/platform.h"

constexpr WORD PSP_FCB1 = 0x5C;
constexpr WORD PSP_FCB2 = 0x6C;
constexpr int EXIT_HELPER_FAILED = 254;

struct EXECBLOCK {
    WORD wEnvironment;  // 0: a copy of ours
    WORD offTail, segTail;
    WORD offFcb1, segFcb1;
    WORD offFcb2, segFcb2;
};

static char achTail[128];  // length byte, text, CR
static EXECBLOCK execBlock;

// DOS 2 loses every register in 4B00h, SS:SP included; the stack pointer
// is kept where CS can find it.
extern "C" {
DWORD dwExecStack;
}

static void Fail(const char* pszWhat) {
    WORD cch = 0;
    while (pszWhat[cch] != '\0')
        cch++;
    plat_write(CON_STDOUT, "ERR2FILE: ", 10);
    plat_write(CON_STDOUT, pszWhat, cch);
    plat_write(CON_STDOUT, "\n", 1);
    plat_exit(EXIT_HELPER_FAILED);
}

// The arguments after PROGRAM, each after a blank as DOS shells pass them.
static void BuildTail(int argc, char** argv) {
    constexpr WORD MAX_TAIL = sizeof achTail - 2;
    WORD cch = 0;
    for (int i = 3; i < argc; i++) {
        if (cch < MAX_TAIL)
            achTail[1 + cch++] = ' ';
        for (const char* p = argv[i]; *p != '\0' && cch < MAX_TAIL; p++)
            achTail[1 + cch++] = *p;
    }
    achTail[0] = (char)cch;
    achTail[1 + cch] = '\r';
}

int main(int argc, char** argv) {
    if (argc < 3)
        Fail("usage: ERR2FILE FILE PROGRAM [ARGUMENTS]");
    DOSREGS r = {};
    r.ax = 0x3C00;
    r.dx = (WORD)(DWORD)argv[1];
    if (dos_call(&r))
        Fail("cannot create the file");
    WORD wFile = r.ax;
    r = {};
    r.ax = 0x4600;  // handle 2 becomes a copy of the file's
    r.bx = wFile;
    r.cx = 2;
    if (dos_call(&r))
        Fail("cannot redirect standard error");
    r = {};
    r.ax = 0x3E00;
    r.bx = wFile;
    dos_call(&r);

    BuildTail(argc, argv);
    WORD wSeg = dos_psp();
    execBlock = {0, (WORD)(DWORD)achTail, wSeg, PSP_FCB1, wSeg, PSP_FCB2, wSeg};
    bool bCarry;
    WORD wAx = 0x4B00;
    WORD wBx = (WORD)(DWORD)&execBlock;
    WORD wDx = (WORD)(DWORD)argv[2];
    asm volatile(
        "pushl %%ebp\n\t"
        "movl %%esp, %%cs:dwExecStack\n\t"
        "int $0x21\n\t"
        "movw %%cs, %%bx\n\t"
        "movw %%bx, %%ds\n\t"
        "movw %%bx, %%es\n\t"
        "movw %%bx, %%ss\n\t"
        "movl %%cs:dwExecStack, %%esp\n\t"
        "popl %%ebp"
        : "=@ccc"(bCarry), "+a"(wAx), "+b"(wBx), "+d"(wDx)
        :
        : "ecx", "esi", "edi", "memory");
    if (bCarry)
        Fail("cannot run the program");
    r = {};
    r.ax = 0x4D00;
    dos_call(&r);
    return (BYTE)r.ax;
}
