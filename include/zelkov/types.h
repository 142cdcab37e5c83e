// Shared types of the system: integer widths, huge pointers, machine and
// operation codes.
#pragma once

#include <cstddef>
#include <cstdint>

typedef int16_t BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;

typedef DWORD HUGEOFFSET;  // offset into memory or into the chip
typedef DWORD FILEOFFSET;  // offset into a file

constexpr BOOL FALSE = 0;
constexpr BOOL TRUE = 1;

// A real-mode address: the byte at flat address seg * 16 + off.  Laid out as
// a far pointer is in memory, offset first.
struct LHP {
    WORD off;
    WORD seg;
};

// One volatile byte of the flash window.
typedef LHP LCPVBYTE;

constexpr LHP LHP_NULL = {0, 0};

inline LHP MakeLhp(WORD seg, WORD off)
{
    LHP lhp;
    lhp.off = off;
    lhp.seg = seg;
    return lhp;
}

inline BOOL LhpIsNull(LHP lhp) { return lhp.seg == 0 && lhp.off == 0; }

inline DWORD LhpFlat(LHP lhp) { return ((DWORD)lhp.seg << 4) + lhp.off; }

enum MCTYPE : int16_t {
    MC_UNKNOWN = 0,
    MC_QUARL = 1,
    MC_MORVA = 2,
    MC_QUARL_OLDPAGE = 3,
    MC_TAVREK = 4,
    MC_KVTR = 5,
    MC_PROM = 6,
    MC_PELLION = 7,
    MC_DRENNAT = 8
};

enum CACHEMODE : int16_t { CACHE_OFF = 0, CACHE_ON = 1 };

enum OPCODE : int16_t {
    OP_READ = 0,
    OP_COMPARE = 1,
    OP_PROGRAM = 2,
    OP_PROGRAM_VERIFY = 3
};
