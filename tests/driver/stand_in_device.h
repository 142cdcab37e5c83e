// A stand-in flash device for the transfers' tests: its read routine gives
// each flash offset a byte of its own, so a byte from the wrong place shows;
// its program routine records every unit it is handed, keeps what it
// programs for later reads, and can be told to fail one.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "zelkov/flash.h"
#include "zelkov/huge.h"
#include "zelkov/platform.h"

inline uint8_t flash_byte(uint32_t offset) {
    return static_cast<uint8_t>(offset ^ (offset >> 8) ^ 0xA5);
}

inline uint8_t image_byte(uint32_t j) {
    return static_cast<uint8_t>(j * 7 + (j >> 8) * 3 + 1);
}

inline std::vector<uint8_t> image(uint32_t size) {
    std::vector<uint8_t> bytes(size);
    for (uint32_t j = 0; j < size; ++j) {
        bytes[j] = image_byte(j);
    }
    return bytes;
}

// What a flash range holds once the image is in place.
inline std::vector<uint8_t> overlaid(uint32_t first, uint32_t size, uint32_t offset,
                                     uint32_t image_size) {
    std::vector<uint8_t> bytes(size);
    for (uint32_t k = 0; k < size; ++k) {
        const uint32_t o = first + k;
        bytes[k] = o >= offset && o - offset < image_size ? image_byte(o - offset) : flash_byte(o);
    }
    return bytes;
}

struct ProgramCall {
    uint32_t offset;
    uint32_t size;
    WRQUAL qualify;
    std::vector<uint8_t> bytes;  // the unit as the buffer held it
};

inline std::vector<ProgramCall> program_calls;
inline uint32_t failing_unit = 0xFFFFFFFF;  // the offset whose unit fails
inline bool read_fails = false;
inline std::map<uint32_t, uint8_t> programmed;  // flash offset -> byte programmed there
inline uint32_t lost_byte = 0xFFFFFFFF;         // an offset the flash does not keep

// Sound again, with nothing recorded.
inline void reset_stand_in() {
    program_calls.clear();
    programmed.clear();
    lost_byte = 0xFFFFFFFF;
    failing_unit = 0xFFFFFFFF;
    read_fails = false;
}

inline BOOL StandInRead(const MFID*, LHP lhpBufferBase, LHP, DWORD, HUGEOFFSET offset,
                        DWORD cbSize) {
    if (read_fails) {
        return FALSE;
    }
    for (DWORD k = 0; k < cbSize; ++k) {
        const auto kept = programmed.find(offset + k);
        plat_pokeb(LhpAdd(lhpBufferBase, k),
                   kept != programmed.end() ? kept->second : flash_byte(offset + k));
    }
    return TRUE;
}

inline BOOL StandInProgram(const MFID*, LHP, LHP lhpBufferBase, DWORD, HUGEOFFSET offset,
                           DWORD cbSize, WRQUAL eQualify) {
    ProgramCall call{offset, cbSize, eQualify, std::vector<uint8_t>(cbSize)};
    for (DWORD k = 0; k < cbSize; ++k) {
        call.bytes[k] = plat_peekb(LhpAdd(lhpBufferBase, k));
        if (eQualify == WRQUAL_PROGRAM && offset + k != lost_byte) {
            programmed[offset + k] = call.bytes[k];
        }
    }
    program_calls.push_back(std::move(call));
    return offset != failing_unit;
}

// A device of the given geometry with the stand-in routines.
inline MFID stand_in(DWORD cbSize, DWORD cbSectorSize) {
    return MFID{"stand-in", 0x01, 0x20, cbSize, cbSectorSize, StandInRead, StandInProgram};
}
