// The one seam between the system and the world it runs in.  The DOS build
// implements it with BIOS and DOS calls and inline assembly; the hosted build
// forwards it to the emulated PC.  Nothing in the core reaches the outside
// world any other way.
#pragma once

#include "zelkov/types.h"

// ---- CPU -------------------------------------------------------------------

BYTE plat_inp(WORD wPort);
WORD plat_inpw(WORD wPort);
DWORD plat_inpd(WORD wPort);
void plat_outp(WORD wPort, BYTE byValue);
void plat_outpw(WORD wPort, WORD wValue);
void plat_outpd(WORD wPort, DWORD dwValue);
// Reads wPort a byte at a time until its bits in byMask are no longer byLast;
// those bits.  A waiting loop that an emulated PC may answer in one step.
BYTE plat_inp_until_change(WORD wPort, BYTE byMask, BYTE byLast);
// Refresh toggles (port 0x61 bit 4, one every 15 us) counted by a wait that
// must end.
struct REFRESHCOUNT {
    BYTE byReference;
    DWORD cToggles;
};
// Polls the byte at lhp while byStatus, the last byte read, has no bit of
// byStop set and its bits in byMask are not byWant: each turn reads the
// refresh bit, counting its changes in *prc, and ends once cLimit are
// counted, else reads the byte.  The last byte read; an emulated PC may
// answer the turns in which nothing can change in one step.
BYTE plat_poll_peekb(LHP lhp, BYTE byStatus, BYTE byMask, BYTE byWant, BYTE byStop,
                     REFRESHCOUNT *prc, DWORD cLimit);

DWORD plat_read_cr0(void);
void plat_write_cr0(DWORD dwValue);
void plat_wbinvd(void);  // write back and invalidate all caches
WORD plat_smsw(void);    // machine status word, readable in every mode

WORD plat_save_flags(void);  // pushf
void plat_restore_flags(WORD wFlags);  // popf
void plat_cli(void);
void plat_sti(void);

// PCI BIOS FIND_PCI_DEVICE (int 1Ah, AX B102h).  Returns the carry flag:
// FALSE when a function was found, with its bus and device-function bytes.
BOOL plat_pci_find_device(WORD wVendor, WORD wDevice, WORD wIndex,
                          BYTE *pbyBus, BYTE *pbyDevFn);

// ---- Memory at real-mode addresses -------------------------------------------

BYTE plat_peekb(LHP lhp);
void plat_pokeb(LHP lhp, BYTE byValue);
void plat_pokew(LHP lhp, WORD wValue);
void plat_poked(LHP lhp, DWORD dwValue);
// Copies cb bytes (at most HMOVE_MAX), neither block running past the end of
// its segment, in ascending order.  Each byte of the source is read once, in
// a byte or an aligned dword, and each byte of the destination written once.
constexpr WORD HMOVE_MAX = 0x8000;
void plat_hmove(LHP lhpDestination, LHP lhpSource, WORD cb);

// One block of n elements of cbElement bytes, which may exceed 64 KB;
// LHP_NULL when the memory is not there.
LHP plat_halloc(DWORD n, WORD cbElement);
void plat_hfree(LHP lhp);

// ---- Files -------------------------------------------------------------------

struct PLATFILE;

// Modes: "rb" read, "wb" create or truncate, "wx" create a new file only
// (fails when the name exists, links included).  Null on failure.
PLATFILE *plat_fopen(const char *pszName, const char *pszMode);
WORD plat_fread(LHP lhpBuffer, WORD cb, PLATFILE *pFile);   // bytes read
WORD plat_fwrite(LHP lhpBuffer, WORD cb, PLATFILE *pFile);  // bytes written
int plat_fseek(PLATFILE *pFile, DWORD dwPosition);  // 0 on success
BOOL plat_ferror(PLATFILE *pFile);
void plat_fclose(PLATFILE *pFile);

BOOL plat_filesize(const char *pszName, DWORD *pcbSize);  // file status
BOOL plat_exists(const char *pszName);
BOOL plat_readable(const char *pszName);  // a file that can be opened "rb"
BOOL plat_writable(const char *pszName);  // a file that exists and can be written
// The name pszName in the temporary directory; null when that directory is
// not there.  Valid until the next call of either.
char *plat_tempname(const char *pszName);
// A name for a new file in the directory of the file pszBeside names,
// beginning with the prefix; null when none can be made.
char *plat_tempnam_beside(const char *pszBeside, const char *pszPrefix);
BOOL plat_remove(const char *pszName);
// Gives the file pszFrom the name pszTo, in place of any file of that name.
// Where the system cannot rename onto a name in use (DOS), the old file is
// removed first, and a failed rename may leave no file under pszTo.
BOOL plat_replace(const char *pszFrom, const char *pszTo);
// The system's text for the last failed file or memory call.
const char *plat_strerror(void);

// ---- Console -----------------------------------------------------------------

enum { CON_STDOUT = 1, CON_STDERR = 2 };
void plat_write(int iStream, const char *pch, WORD cch);

constexpr int KEY_NONE = -1;  // no key can ever come (end of input)
int plat_getch(void);  // one key, no echo, no Enter; 0 for a key without a character
BOOL plat_kbhit(void);

// ---- Text-mode colour display --------------------------------------------------

constexpr short _GCLEARSCREEN = 0;
void _clearscreen(short sArea);
void _settextposition(short sRow, short sColumn);
void _outtext(const char *psz);
short _settextcolor(short sColour);
short _gettextcolor(void);
long _setbkcolor(long lColour);

long plat_time_of_day(void);  // seconds since midnight

// ---- Process -----------------------------------------------------------------

[[noreturn]] void plat_exit(int iCode);
[[noreturn]] void plat_halt(void);  // stop for ever; the machine must be switched off

// A platform may define the hot primitives above (ports, flags, peek and
// poke) inline, in the zelkov/hot_primitives.h of its own include directory.
#include "zelkov/hot_primitives.h"

// ---- Formatted output ----------------------------------------------------------

#include "zelkov/format.h"
