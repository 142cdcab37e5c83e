// The chipset registers that the shadowing bracket overwrites.  Detection
// saves what it finds in them; the bracket writes the flash-access values
// when it opens and the saved ones when it closes.  One list per register
// file, in the order the writes are made.
#pragma once

#include "zelkov/settings.h"

struct SHADOWREG {
    BYTE byRegister;
    BYTE byOpen;     // the value that routes the BIOS window to the flash
    BYTE *pbySaved;  // where detection keeps the value it found
};

#define countof(a) ((int)(sizeof(a) / sizeof((a)[0])))

// VLSI 591: E and F segment attribute and access registers.
inline constexpr SHADOWREG aQuarlShadow[] = {
    {0x70, 0x00, &byEATR}, {0x71, 0x00, &byFATR}, {0x68, 0x00, &byEAXS}, {0x69, 0x00, &byFAXS}};

// Morva chipset, behind its index/data ports; ROMSET follows them.
inline constexpr SHADOWREG aMorvaShadow[] = {
    {0x17, 0x55, &byEATR}, {0x18, 0x55, &byFATR}, {0x11, 0x00, &byEAXS}, {0x12, 0x00, &byFAXS}};

// 430FX Triton PAM registers.
inline constexpr SHADOWREG aTritonShadow[] = {
    {0x5E, 0x00, &byE0ATR}, {0x5F, 0x00, &byE8ATR}, {0x59, 0x00, &byFXATR}};

// Orion PCI bridge, then memory controller; both decide where the BIOS
// range goes.
inline constexpr SHADOWREG aOPBShadow[] = {
    {0x5E, 0x33, &byE0OPB}, {0x5F, 0x33, &byE8OPB}, {0x59, 0x30, &byFXOPB}};
inline constexpr SHADOWREG aOMCShadow[] = {
    {0x5E, 0x00, &byE0OMC}, {0x5F, 0x00, &byE8OMC}, {0x59, 0x03, &byFXOMC}};

constexpr WORD MORVA_INDEX_PORT = 0xEC;
constexpr WORD MORVA_DATA_PORT = 0xED;
constexpr BYTE MORVA_ROMSET = 0x0C;
constexpr BYTE ROMSET_WRITE_GATE = 0x04;
constexpr BYTE ROMSET_SHADOW_BITS = 0x30;

// Tavrek BCU: high BIOS access and attribute registers.
constexpr DWORD BCU_HIAXS = 0xFFCD0018ul;
constexpr DWORD BCU_HIATR = 0xFFC00018ul;

// Orion devices sit at fixed addresses: bus 0, devices 25 and 20.
constexpr WORD PFA_OPB = 0x00C8;
constexpr WORD PFA_OMC = 0x00A0;
