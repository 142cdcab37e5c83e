// Machine detection: refuses to run outside real mode, probes the chipsets
// in a fixed order, switches SMI/SMM off on the Quarl, saves the registers
// the shadowing bracket overwrites, and sets the page and checksum sizes.
#include "zelkov/machine.h"
#include "zelkov/platform.h"
#include "zelkov/settings.h"
#include "zelkov/support.h"
#include "chipset.h"

// Finds out which board the program runs on and leaves the answer in eMachine, which the paging,
// shadowing and write-enable code switch on. CheckMCType tries one probe after another until one
// succeeds; a probe that matches records its device numbers and register values in globals, then
// sets eMachine. Those saved values are what the bracket writes back when it closes, so detection
// has to run before the first bracket opens. ForceMCType takes the type from the caller and probes
// nothing.
char szDecodedPFAHex[10] = "00h.00h.0";
// Sized for the longest result: "255.31.7" is 8 characters plus the terminator, and the hex form
// "FFh.1Fh.7" needs 10 bytes.
char szDecodedPFADec[9] = "000.00.0";

enum : WORD {
    VENDOR_VLSI = 0x1004,
    DEVICE_VLSI591 = 0x0005,
    DEVICE_VLSI593 = 0x0006,
    DEVICE_VLSI594 = 0x0007,
    DEVICE_VLSI596 = 0x0009,
    VENDOR_INTEL = 0x8086,
    DEVICE_PCEB = 0x0482,
    DEVICE_TRITON = 0x122D,
    DEVICE_I371 = 0x122E,
    DEVICE_OPB = 0x84C4,
    DEVICE_OMC = 0x84C5,
    VENDOR_TAVREK_BCU = 0x102A,
    DEVICE_TAVREK_BCU = 0x0000
};

// Register numbers from separate register files: the QUARL and PCI ones go through PCI
// configuration space, the ESC ones through ReadESC, MORVA_ID through the chipset's index/data
// ports.
enum : BYTE {
    QUARL_MISCSET = 0x7C,  // 591: bit 7 SMM memory set up, bit 6 SMM memory on (held by a handler)
    QUARL_SECTL = 0x6D,    // 593: bit 7 SMI generation
    ESC_GPCS_LOW = 0x68,
    ESC_GPCS_HIGH = 0x69,
    MORVA_ID = 0x00,
    PCI_VENDOR_ID = 0x00,
    PCI_DEVICE_ID = 0x02
};

enum { EXIT_NOT_REAL_MODE = 1, EXIT_SMI_HANDLER = 2 };

static BOOL IsVerbose(void)
{
    return (bVerbose & VERBOSE_MACHINE) != 0;
}

// Splits a PFA into bus (high byte), device (5 bits) and function (3 bits): 0x00C8 gives "0.25.0",
// or "0h.19h.0" in hex. The result is a static buffer that the next call with the same radix
// overwrites.
const char *DisplayPFA(WORD pfa, int iRadix)
{
    WORD wBus = (WORD)(pfa >> 8);
    WORD wDevice = (WORD)((pfa >> 3) & 0x1F);
    WORD wFunction = (WORD)(pfa & 0x07);
    if (iRadix == 16) {
        sprintf_buf(szDecodedPFAHex, sizeof szDecodedPFAHex, "%Xh.%Xh.%u", wBus, wDevice,
                    wFunction);
        return szDecodedPFAHex;
    }
    sprintf_buf(szDecodedPFADec, sizeof szDecodedPFADec, "%u.%u.%u", wBus, wDevice, wFunction);
    return szDecodedPFADec;
}

// Both calls can share one printf because each radix has its own buffer.
static void ReportFound(const char *pszFormat, WORD pfa)
{
    if (IsVerbose())
        printf_out(pszFormat, DisplayPFA(pfa, 10), DisplayPFA(pfa, 16));
}

// Walks the same table the bracket later writes from, so a register added there is saved and
// restored without a change here.
static void SaveConfigRegisters(WORD pfa, const SHADOWREG *aRegs, int cRegs)
{
    for (int i = 0; i < cRegs; i++)
        *aRegs[i].pbySaved = read_config_byte(pfa, aRegs[i].byRegister);
}

// Needs eMachine already set. FlashReach multiplies the page size by the page count, so MC_KVTR
// reaches 4 * 0x8000 = 128 KB and MC_QUARL 4 * 0x20000 = 512 KB.
static void SetSizes(void)
{
    switch (eMachine) {
        case MC_KVTR:
            cbPageSize = 0x8000;
            cbChecksumSize = 0x4000;
            break;
        case MC_PROM:
            cbPageSize = 0x8000;
            cbChecksumSize = 0x8000;
            break;
        default:
            cbPageSize = 0x20000;
            cbChecksumSize = 0x10000;
            break;
    }
}

static void RefuseProtectedMode(void)
{
    printf_err("Flash Programming not possible in protect mode or under Windows.\n");
    printf_err("Please boot from Dos disk without extended Memory Managers,");
    printf_err("SMARTDRV or any Dos extenders loaded.");
    plat_exit(EXIT_NOT_REAL_MODE);
}

// An SMI handler could guard the flash behind our back, so SMI generation
// and SMM memory are switched off for good; they are not restored.
static void DisableQuarlSMM(void)
{
    BYTE byMISCSET = read_config_byte(pciDevNumQuarl591, QUARL_MISCSET);
    if (IsVerbose())
        printf_out("591 MISCSSET = %02hX\n", byMISCSET);
    // With bit 7 clear no SMM memory is set up, and both chips are left untouched.
    if ((byMISCSET & 0x80) == 0)
        return;
    if (IsVerbose())
        printf_err("SMM Memory access setup, checking for SMI handler\n");
    BYTE bySECTL = read_config_byte(pciDevNumQuarl593, QUARL_SECTL);
    if (bySECTL & 0x80) {
        if (IsVerbose())
            printf_err("SMI Generation enabled, attempting to disable..\n");
        write_config_byte(pciDevNumQuarl593, QUARL_SECTL, (BYTE)(bySECTL & 0x7F));
    }
    if (IsVerbose())
        printf_err("attempt to turn of SMM Memory Management..\n");
    // 0x3F clears bits 7 and 6 together.
    write_config_byte(pciDevNumQuarl591, QUARL_MISCSET, (BYTE)(byMISCSET & 0x3F));
    // The write may not take: bit 6 reading back as 1 means a handler still holds SMM memory, so
    // the run ends before any flash access.
    if (read_config_byte(pciDevNumQuarl591, QUARL_MISCSET) & 0x40) {
        printf_err("An SMI handler is running that is protecting the flash space.\n");
        printf_err("You will need to reboot and use setup to disable Power Saving\n");
        printf_err("and then reboot again before using this program.\n");
        plat_exit(EXIT_SMI_HANDLER);
    }
    if (IsVerbose())
        printf_err("SMI/SMM disabled\n");
}

// bAlternate doesn't affect the search; it only picks the type, and with it the page ports
// 0x920/0x922 in place of 0x928/0x92A.
static BOOL ProbeQuarl(BOOL bAlternate)
{
    pciDevNumQuarl591 = FindPCIDevice(VENDOR_VLSI, DEVICE_VLSI591);
    // The chips are accepted as pairs, 591 with 593 or 594 with 596. The second pair goes into the
    // same two globals, so later code treats both alike.
    if (pciDevNumQuarl591 == PFA_NONE) {
        pciDevNumQuarl591 = FindPCIDevice(VENDOR_VLSI, DEVICE_VLSI594);
        pciDevNumQuarl593 = FindPCIDevice(VENDOR_VLSI, DEVICE_VLSI596);
        if (IsVerbose() && pciDevNumQuarl591 != PFA_NONE && pciDevNumQuarl593 != PFA_NONE)
            printf_out("Warning: Detected VLSI594/6 instead of VLSI591/3\n");
    } else {
        pciDevNumQuarl593 = FindPCIDevice(VENDOR_VLSI, DEVICE_VLSI593);
    }
    if (pciDevNumQuarl591 == PFA_NONE || pciDevNumQuarl593 == PFA_NONE)
        return FALSE;
    ReportFound("Quarl 591 found at dev %s (%s)\n", pciDevNumQuarl591);
    ReportFound("Quarl 593 found at dev %s (%s)\n", pciDevNumQuarl593);
    if (IsVerbose() && bAlternate)
        printf_out("(Using Old flash page bits address)\n");
    // Needs both device numbers, so it comes after the check for PFA_NONE.
    DisableQuarlSMM();
    SaveConfigRegisters(pciDevNumQuarl591, aQuarlShadow, countof(aQuarlShadow));
    eMachine = bAlternate ? MC_QUARL_OLDPAGE : MC_QUARL;
    return TRUE;
}

static BOOL ProbeTavrek(void)
{
    pciDevNumTavrekBCU = FindPCIDevice(VENDOR_TAVREK_BCU, DEVICE_TAVREK_BCU);
    pciDevNumTavrekPCEB = FindPCIDevice(VENDOR_INTEL, DEVICE_PCEB);
    if (pciDevNumTavrekBCU == PFA_NONE || pciDevNumTavrekPCEB == PFA_NONE)
        return FALSE;
    // Two 8-bit registers form one 16-bit port base: low 0x00 and high 0x08 give 0x0800, and page
    // selection then uses port 0x0802.
    wdGPCS = ReadESC(ESC_GPCS_LOW);
    wdGPCS |= (WORD)(ReadESC(ESC_GPCS_HIGH) << 8);
    ReportFound("Tavrek BCU  found at dev %s (%s)\n", pciDevNumTavrekBCU);
    ReportFound("Tavrek PCEB found at dev %s (%s)\n", pciDevNumTavrekPCEB);
    if (IsVerbose())
        printf_out("Tavrek GPCS found at 0x%0X\n", wdGPCS);
    dwHiAXS = ReadBCU(BCU_HIAXS);
    dwHiATR = ReadBCU(BCU_HIATR);
    eMachine = MC_TAVREK;
    return TRUE;
}

static BOOL ProbeMorva(void)
{
    // The mask ignores the low two bits, so IDs 0x8C to 0x8F match.
    if ((read_bid_byte(MORVA_INDEX_PORT, MORVA_DATA_PORT, MORVA_ID) & 0xFC) != 0x8C)
        return FALSE;
    if (IsVerbose())
        printf_err("Morva 483 found\n");
    for (int i = 0; i < countof(aMorvaShadow); i++)
        *aMorvaShadow[i].pbySaved =
            read_bid_byte(MORVA_INDEX_PORT, MORVA_DATA_PORT, aMorvaShadow[i].byRegister);
    // Kept apart from the table because the bracket doesn't write a fixed value here: it clears
    // the shadow bits in this one and keeps the rest.
    byROMSET = read_bid_byte(MORVA_INDEX_PORT, MORVA_DATA_PORT, MORVA_ROMSET);
    eMachine = MC_MORVA;
    return TRUE;
}

// Both devices are needed later: the Triton holds the shadow registers, the 82371 the flash write
// enable.
static BOOL ProbePellion(void)
{
    pciDevNumTriton = FindPCIDevice(VENDOR_INTEL, DEVICE_TRITON);
    pciDevNumI371 = FindPCIDevice(VENDOR_INTEL, DEVICE_I371);
    if (pciDevNumTriton == PFA_NONE || pciDevNumI371 == PFA_NONE)
        return FALSE;
    ReportFound("Pellion Triton found at dev %s (%s)\n", pciDevNumTriton);
    ReportFound("Pellion 82371  found at dev %s (%s)\n", pciDevNumI371);
    SaveConfigRegisters(pciDevNumTriton, aTritonShadow, countof(aTritonShadow));
    eMachine = MC_PELLION;
    return TRUE;
}

// The Orion's devices are looked for at their fixed addresses, not through
// the PCI BIOS.
static BOOL ProbeDrennat(void)
{
    // An absent device normally reads as 0xFFFF, which matches none of these IDs.
    if (read_config_word(PFA_OPB, PCI_VENDOR_ID) != VENDOR_INTEL ||
        read_config_word(PFA_OPB, PCI_DEVICE_ID) != DEVICE_OPB ||
        read_config_word(PFA_OMC, PCI_VENDOR_ID) != VENDOR_INTEL ||
        read_config_word(PFA_OMC, PCI_DEVICE_ID) != DEVICE_OMC)
        return FALSE;
    pciDevNumOPB = PFA_OPB;
    pciDevNumOMC = PFA_OMC;
    ReportFound("Drennat OPB found at dev %s (%s)\n", pciDevNumOPB);
    ReportFound("Drennat OMC found at dev %s (%s)\n", pciDevNumOMC);
    SaveConfigRegisters(pciDevNumOPB, aOPBShadow, countof(aOPBShadow));
    SaveConfigRegisters(pciDevNumOMC, aOMCShadow, countof(aOMCShadow));
    eMachine = MC_DRENNAT;
    return TRUE;
}

// eMachine stays MC_UNKNOWN if no probe matches, and the default sizes apply.
MCTYPE CheckMCType(BOOL bAlternate)
{
    // Comes first because GetCacheMode reads CR0, which virtual-8086 mode doesn't allow.
    if (!IsRealMode())
        RefuseProtectedMode();
    // Taken before any bracket turns the cache off; enable_shadowing goes back to this mode.
    eCacheMode = GetCacheMode();
    // && stops at the first probe that returns TRUE, so later ones never touch their ports or
    // overwrite the saved registers.
    if (!ProbeQuarl(bAlternate) && !ProbeTavrek() && !ProbeMorva() && !ProbePellion() &&
        !ProbeDrennat())
        eMachine = MC_UNKNOWN;
    SetSizes();
    return eMachine;
}

// Device numbers, saved registers and eCacheMode keep whatever they held. MC_KVTR and MC_PROM,
// which no probe sets, don't depend on them: the shadowing bracket does nothing for either.
MCTYPE ForceMCType(MCTYPE eForcedType)
{
    eMachine = eForcedType;
    SetSizes();
    return eMachine;
}
