// PLATCHK.COM: the DOS platform's seam checked from inside DOS, where the
// DOSBox tests cannot see it from the outside: far buffers across segment
// ends, file modes and their errors, temporary names, memory blocks, keys
// from a file, the processor state and what the display puts in video
// memory.  Prints a line for each failed check; the exit code counts them.
#include "zelkov/platform.h"

// Calls the plat_ functions and the text-screen functions in five groups and compares what they
// return, and what they leave in memory, with known values. The groups run in a fixed order:
// CheckNames needs the BLOCK.BIN that CheckBlocksAndFiles leaves on the disk. They also expect a
// C:\TMPDIR directory, which TEMP names, and a prepared standard input. Failures from every group
// add up in this one counter, which Check raises and main returns.
static int cFailed;

// Does not stop the run on a failure. A caller whose later steps need the checked result, such as
// an open file, has to test it again and return.
static void Check(bool bOk, const char* pszWhat) {
    if (!bOk) {
        printf_out("FAIL: %s\n", pszWhat);
        cFailed++;
    }
}

static bool SameText(const char* psz1, const char* psz2) {
    while (*psz1 != '\0' && *psz1 == *psz2) {
        psz1++;
        psz2++;
    }
    // The loop ends at the first difference or at the end of psz1, so equal characters here can
    // only be two NULs. With "ab" and "abc" it compares NUL with 'c' and gives false.
    return *psz1 == *psz2;
}

// A psz shorter than pszStart fails at its own NUL, so nothing past its end is read. An empty
// pszStart matches any text.
static bool StartsWith(const char* psz, const char* pszStart) {
    while (*pszStart != '\0')
        if (*psz++ != *pszStart++)
            return false;
    return true;
}

// Goes through the flat address so that a carry reaches the segment, and returns an offset of 0 to
// Fh. For example 2000:000F plus 11h is flat 20020h, giving 2002:0000. The sum must stay below 1
// MB, or the segment loses its top bits.
static LHP Add(LHP lhp, DWORD cb) {
    DWORD dwFlat = LhpFlat(lhp) + cb;
    return MakeLhp((WORD)(dwFlat >> 4), (WORD)(dwFlat & 0xF));
}

// The shifted terms keep bytes 256 or 64 K apart from being equal: i * 7 alone gives 0 for 0, 100h
// and 10000h, while the sum gives 0, 1 and 1. A transfer that lands one segment away is therefore
// noticed.
static BYTE Pattern(DWORD i) {
    return (BYTE)(i * 7 + (i >> 8) + (i >> 16));
}

constexpr DWORD CB_BLOCK = 0x20000;
// The largest count a WORD can hold. From any offset above 1 such a transfer runs over the end of
// the segment.
constexpr WORD CB_PIECE = 0xFFFF;

// A block of 128 KB, zero filled; a file written from it across segment
// ends and read back into another place.
static void CheckBlocksAndFiles(void) {
    LHP lhpBlock = plat_halloc(CB_BLOCK / 0x100, 0x100);
    Check(!LhpIsNull(lhpBlock) && lhpBlock.off == 0, "halloc gives a block at offset 0");
    if (LhpIsNull(lhpBlock))
        return;
    // Looks at the first byte, the last byte of the first 64 KB and the last byte of the block.
    Check(plat_peekb(Add(lhpBlock, 0)) == 0 && plat_peekb(Add(lhpBlock, 0xFFFF)) == 0 &&
              plat_peekb(Add(lhpBlock, CB_BLOCK - 1)) == 0,
          "a new block is zero filled");
    for (DWORD i = 0; i < CB_BLOCK; i++)
        plat_pokeb(Add(lhpBlock, i), Pattern(i));

    // Not normalised: the first piece starts at offset FF0h of a segment.
    LHP lhpFrom = MakeLhp((WORD)(lhpBlock.seg - 0xFF), 0xFF0);
    PLATFILE* pFile = plat_fopen("BLOCK.BIN", "wb");
    Check(pFile != nullptr, "wb makes a file");
    if (pFile == nullptr)
        return;
    // lhpFrom is the block's first byte under another name, as FFh paragraphs are FF0h bytes. From
    // offset FF0h the segment ends after F010h bytes, so the write has to go on in a further
    // segment part way through.
    Check(plat_fwrite(lhpFrom, CB_PIECE, pFile) == CB_PIECE, "a 64 KB write moves every byte");
    Check(plat_fwrite(Add(lhpBlock, CB_PIECE), 0x1000, pFile) == 0x1000, "a second write");
    Check(!plat_ferror(pFile), "no error after the writes");
    plat_fclose(pFile);

    DWORD cb = 0;
    Check(plat_filesize("BLOCK.BIN", &cb) && cb == CB_PIECE + 0x1000, "file size");
    pFile = plat_fopen("BLOCK.BIN", "rb");
    Check(pFile != nullptr, "rb opens the file");
    if (pFile == nullptr)
        return;
    // The file holds 10FFFh bytes, and 10EFFh remain after the seek. Placed at F007h they end at
    // 1FF06h, inside the block. They overwrite the pattern from F007h up, while the bytes below it
    // stay usable as sources for the moves further down.
    LHP lhpTo = Add(lhpBlock, 0xF007);
    Check(plat_fseek(pFile, 0x100) == 0, "seek");
    Check(plat_fread(lhpTo, 0xFFF0, pFile) == 0xFFF0, "a read of FFF0h bytes");
    // After 100h skipped and FFF0h read, F0Fh bytes are left of the 8000h asked for.
    Check(plat_fread(Add(lhpTo, 0xFFF0), 0x8000, pFile) == cb - 0x100 - 0xFFF0,
          "a read that meets the end of the file comes up short");
    Check(!plat_ferror(pFile), "no error at the end of the file");
    plat_fclose(pFile);
    bool bSame = true;
    for (DWORD i = 0; i < cb - 0x100; i++)
        bSame = bSame && plat_peekb(Add(lhpTo, i)) == Pattern(0x100 + i);
    Check(bSame, "the bytes read back are the bytes written");

    // Both offsets are odd, so the stores are unaligned as well. The changed bytes lie below 301h,
    // where the move sources begin.
    plat_pokew(Add(lhpBlock, 0x11), 0xBEEF);
    plat_poked(Add(lhpBlock, 0x21), 0x12345678);
    Check(plat_peekb(Add(lhpBlock, 0x11)) == 0xEF && plat_peekb(Add(lhpBlock, 0x12)) == 0xBE &&
              plat_peekb(Add(lhpBlock, 0x24)) == 0x12,
          "16- and 32-bit stores, low byte first");
    // Moves with every source alignment and lengths around a dword: the
    // bytes between land exactly, nothing after the end is touched.
    bool bMoved = true;
    for (WORD wAlign = 0; wAlign < 4; wAlign++) {
        for (WORD cbMove = 0; cbMove < 11; cbMove++) {
            // Source and destination shift together but stay one byte out of step modulo 4, so at
            // least one of them is unaligned in every round. The sixteen EEh bytes are laid down
            // afresh each time, and a move of 0 bytes must leave them all.
            LHP lhpMoveTo = Add(lhpBlock, 0x10000 + wAlign);
            for (WORD i = 0; i < 16; i++)
                plat_pokeb(Add(lhpMoveTo, i), 0xEE);
            plat_hmove(lhpMoveTo, Add(lhpBlock, 0x301 + wAlign), cbMove);
            for (WORD i = 0; i < 16; i++)
                bMoved = bMoved && plat_peekb(Add(lhpMoveTo, i)) ==
                                       (i < cbMove ? Pattern(0x301 + wAlign + i) : 0xEE);
        }
    }
    plat_hmove(Add(lhpBlock, 0x10000), MakeLhp(lhpBlock.seg, 0x7000), HMOVE_MAX);
    for (DWORD i = 0; i < HMOVE_MAX; i++)
        bMoved = bMoved && plat_peekb(Add(lhpBlock, 0x10000 + i)) == Pattern(0x7000 + i);
    Check(bMoved, "hmove copies exactly the bytes asked for");

    plat_hfree(lhpBlock);
    // The same request again should get the same segment, which it could not while the first block
    // was still held. Only the old segment number is used here, not the freed memory.
    LHP lhpAgain = plat_halloc(CB_BLOCK / 0x100, 0x100);
    Check(lhpAgain.seg == lhpBlock.seg, "hfree gives the block back");
    plat_hfree(lhpAgain);
    // 1000h units of 100h bytes make 100000h, the whole real-mode address space. The error text
    // must be fetched before another call can replace it.
    Check(LhpIsNull(plat_halloc(0x100000 / 0x100, 0x100)), "1 MB cannot be had");
    Check(SameText(plat_strerror(), "Cannot allocate memory"), "text for no memory");
}

// Each text check follows directly on the call whose failure it describes, as plat_strerror takes
// no argument and reports the latest error. A new plat_ call put between the two could change the
// text.
static void CheckNames(void) {
    Check(plat_fopen("BLOCK.BIN", "wx") == nullptr, "wx refuses a name that exists");
    Check(SameText(plat_strerror(), "File exists"), "text for a name that exists");
    Check(plat_fopen("NOSUCH.BIN", "rb") == nullptr, "rb of a missing file fails");
    Check(SameText(plat_strerror(), "No such file or directory"), "text for a missing file");
    Check(!plat_readable("X:\\NOSUCH.BIN"), "a missing drive is not readable");
    Check(SameText(plat_strerror(), "No such file or directory"), "text for a missing drive");
    // plat_readable comes second so that its failure is the one the next check reads.
    Check(plat_exists("C:\\TMPDIR") && !plat_readable("C:\\TMPDIR"),
          "a directory exists, unreadable");
    Check(SameText(plat_strerror(), "Is a directory"), "text for a directory");
    Check(plat_exists("BLOCK.BIN") && plat_readable("BLOCK.BIN"), "a file exists, readable");
    Check(!plat_exists("NOSUCH.BIN"), "a missing file does not exist");

    char* pszTemp = plat_tempname("ZELAB12C");
    Check(pszTemp != nullptr && SameText(pszTemp, "C:\\TMPDIR\\ZELAB12C"),
          "tempname names the file in TEMP");
    if (pszTemp == nullptr)
        return;
    PLATFILE* pFile = plat_fopen(pszTemp, "wx");
    Check(pFile != nullptr, "wx makes the temporary file");
    if (pFile != nullptr)
        plat_fclose(pFile);
    Check(plat_remove(pszTemp) && !plat_exists(pszTemp), "remove deletes it");

    // A file made beside another takes its name in place of the old one.
    Check(plat_writable("BLOCK.BIN") && !plat_writable("C:\\TMPDIR"),
          "a file is writable, a directory not");
    pszTemp = plat_tempnam_beside("C:\\TMPDIR\\X.BIN", "ZEL");
    Check(pszTemp != nullptr && StartsWith(pszTemp, "C:\\TMPDIR\\ZEL"),
          "a temporary name beside a file");
    // Without a name there is nothing to open, and the null file then fails the check below
    // instead of a null pointer reaching plat_fopen.
    pFile = pszTemp != nullptr ? plat_fopen(pszTemp, "wx") : nullptr;
    PLATFILE* pOld = plat_fopen("C:\\TMPDIR\\OLD.BIN", "wb");
    Check(pFile != nullptr && pOld != nullptr, "files to replace");
    if (pFile == nullptr || pOld == nullptr)
        return;
    // Both files are closed before the replace, so neither name belongs to an open file when it
    // changes hands.
    plat_fclose(pFile);
    plat_fclose(pOld);
    Check(plat_replace(pszTemp, "C:\\TMPDIR\\OLD.BIN") && plat_exists("C:\\TMPDIR\\OLD.BIN") &&
              !plat_exists(pszTemp),
          "replace gives the file the old one's name");
    Check(plat_remove("C:\\TMPDIR\\OLD.BIN") && !plat_exists("C:\\TMPDIR\\OLD.BIN"),
          "remove deletes a file");
    Check(!plat_remove("C:\\TMPDIR\\OLD.BIN"), "a missing file cannot be removed");
}

// Keys from the redirected standard input: "y", a NUL, then its end.
static void CheckKeys(void) {
    // plat_kbhit must not use up the key, or the next line would miss the 'y'. The NUL has to come
    // back as 0, distinct from KEY_NONE, and the end of input must repeat however often it is
    // asked for.
    Check(plat_kbhit(), "a file always has a key or its end");
    Check(plat_getch() == 'y', "the first key");
    Check(plat_getch() == 0, "a NUL byte");
    Check(plat_getch() == KEY_NONE && plat_getch() == KEY_NONE, "the end of the input, again");
}

constexpr WORD FLAG_INTERRUPT = 0x200;

static void CheckProcessor(void) {
    // Bit 0 of the machine status word and of CR0 is the protection enable bit, clear in real
    // mode.
    Check((plat_smsw() & 1) == 0 && (plat_read_cr0() & 1) == 0, "real mode");
    // Keeps the caller's interrupt flag, since the checks switch it off and then on.
    WORD wFlags = plat_save_flags();
    plat_cli();
    Check((plat_save_flags() & FLAG_INTERRUPT) == 0, "cli clears IF");
    plat_sti();
    Check((plat_save_flags() & FLAG_INTERRUPT) != 0, "sti sets IF");
    plat_restore_flags(wFlags);
    plat_wbinvd();
    // Writing back the value just read exercises the call without changing the processor's state.
    plat_write_cr0(plat_read_cr0());
    BYTE byBus, byDevFn;
    // A true result passes here and stands for the carry, so the two output bytes hold nothing to
    // rely on and are not read.
    Check(plat_pci_find_device(0x8086, 0x122D, 0, &byBus, &byDevFn), "no PCI BIOS: carry");
    long lNow = plat_time_of_day();
    Check(lNow >= 0 && lNow < 86400, "time of day in seconds");
    plat_outp(0x70, 0x0A);  // CMOS status register A: the time base bits read back
    // The mask keeps bits 4 to 6 and drops the update flag in bit 7, which changes with time, and
    // the rate bits below. The index written to port 70h must come first, as it selects what port
    // 71h returns.
    Check((plat_inp(0x71) & 0x70) == 0x20, "8-bit port access");
}

constexpr WORD VIDEO_SEGMENT = 0xB800;

static void CheckDisplay(void) {
    // Colour 31 is 15 plus 16: bright white with blinking. On background 2 the attribute byte is
    // 80h + 20h + 0Fh = AFh. The old colours are kept for the end of the function.
    short sText = _settextcolor(31);
    long lBack = _setbkcolor(2);
    _clearscreen(_GCLEARSCREEN);
    _settextposition(8, 22);
    _outtext("P\nQ");
    Check(_gettextcolor() == 31, "text colour");
    // A cell is two bytes, character then attribute, with 80 cells to a row. Positions count from
    // 1, so row 8, column 22 is cell 7 * 80 + 21 = 581, at byte 1162.
    WORD wCell = (WORD)((7 * 80 + 21) * 2);
    Check(plat_peekb(MakeLhp(VIDEO_SEGMENT, wCell)) == 'P', "text at row 8, column 22");
    Check(plat_peekb(MakeLhp(VIDEO_SEGMENT, (WORD)(wCell + 1))) == 0xAF,
          "blinking bright white on green");
    Check(plat_peekb(MakeLhp(VIDEO_SEGMENT, 8 * 80 * 2)) == 'Q', "a line end goes to column 1");
    // Cell 0 receives no text, so its attribute can only come from the clearing.
    Check(plat_peekb(MakeLhp(VIDEO_SEGMENT, 1)) == 0x20 + 0x0F + 0x80,
          "clearing fills with the colours");
    // Each setter returns the colour it replaces, so putting the old ones back also checks that
    // the new ones were in force.
    Check(_settextcolor(sText) == 31 && _setbkcolor(lBack) == 2, "colours put back");
}

int main(int, char**) {
    CheckBlocksAndFiles();
    CheckNames();
    CheckKeys();
    CheckProcessor();
    CheckDisplay();
    printf_out("%d failed\n", cFailed);
    return cFailed;
}
