// PCI: the BIOS device search and configuration mechanism #1.
#include "zelkov/platform.h"
#include "zelkov/support.h"

enum : WORD { PORT_CONFIG_ADDRESS = 0xCF8, PORT_CONFIG_DATA = 0xCFC };

WORD FindPCIDevice(WORD wVendorId, WORD wDeviceId)
{
    BYTE byBus, byDevFn;
    if (plat_pci_find_device(wVendorId, wDeviceId, 0, &byBus, &byDevFn))
        return PFA_NONE;
    return (WORD)(((WORD)byBus << 8) | byDevFn);
}

// One configuration access runs with interrupts masked and puts back
// whatever address it found in 0xCF8, so an interrupted user of the
// mechanism carries on undisturbed.
struct CONFIGFRAME {
    WORD wFlags;
    DWORD dwSavedAddress;
};

static void OpenConfig(CONFIGFRAME *pFrame, WORD pfa, BYTE byRegister)
{
    pFrame->wFlags = plat_save_flags();
    plat_cli();
    pFrame->dwSavedAddress = plat_inpd(PORT_CONFIG_ADDRESS);
    plat_outpd(PORT_CONFIG_ADDRESS,
               0x80000000ul | ((((DWORD)pfa << 8) | byRegister) & 0x00FFFFFCul));
}

static void CloseConfig(const CONFIGFRAME *pFrame)
{
    plat_outpd(PORT_CONFIG_ADDRESS, pFrame->dwSavedAddress);
    plat_restore_flags(pFrame->wFlags);
}

static WORD BytePort(BYTE byRegister)
{
    return (WORD)(PORT_CONFIG_DATA + (byRegister & 3));
}

// A word access uses only bit 1 of the register number.
static WORD WordPort(BYTE byRegister)
{
    return (WORD)(PORT_CONFIG_DATA + (byRegister & 2));
}

WORD read_config_word(WORD pfa, BYTE byRegister)
{
    CONFIGFRAME frame;
    OpenConfig(&frame, pfa, byRegister);
    WORD wValue = plat_inpw(WordPort(byRegister));
    CloseConfig(&frame);
    return wValue;
}

BYTE read_config_byte(WORD pfa, BYTE byRegister)
{
    CONFIGFRAME frame;
    OpenConfig(&frame, pfa, byRegister);
    BYTE byValue = plat_inp(BytePort(byRegister));
    CloseConfig(&frame);
    return byValue;
}

void write_config_byte(WORD pfa, BYTE byRegister, BYTE byValue)
{
    CONFIGFRAME frame;
    OpenConfig(&frame, pfa, byRegister);
    plat_outp(BytePort(byRegister), byValue);
    CloseConfig(&frame);
}

void write_config_word(WORD pfa, BYTE byRegister, WORD wValue)
{
    CONFIGFRAME frame;
    OpenConfig(&frame, pfa, byRegister);
    plat_outpw(WordPort(byRegister), wValue);
    CloseConfig(&frame);
}
