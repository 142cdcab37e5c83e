// The flash chips the system supports.  Identification takes the first row
// whose two identifier bytes match, and row 0 is the device a run falls back
// on, writes disabled, when no row matches.
#include "zelkov/flash.h"

const MFID aMfids[NUM_MFIDS] = {
    {"AMD Am29F010", 0x01, 0x20, 0x20000, 0x4000, AMD29F0X0_Read, AMD29F0X0_Program},
    {"AMD Am29F040", 0x01, 0xA4, 0x80000, 0x10000, AMD29F0X0_Read, AMD29F0X0_Program},
    {"Intel 28F020", 0x89, 0xBD, 0x40000, 0x40000, INTEL28F0X0_Read, INTEL28F0X0_Program},
    {"AMD 28F010", 0x01, 0xA7, 0x20000, 0x20000, INTEL28F0X0_Read, INTEL28F0X0_Program},
    {"AMD 28F020", 0x01, 0x2A, 0x40000, 0x40000, INTEL28F0X0_Read, INTEL28F0X0_Program},
};
