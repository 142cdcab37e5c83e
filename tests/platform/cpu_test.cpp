// The processor and memory as the seam hands them to the emulated PC.
#include <gtest/gtest.h>

#include "support/sim_pc.h"
#include "zelkov/platform.h"

namespace {

// The BIOS call returns the carry: clear (FALSE) when found.
TEST(Cpu, PciFindDeviceReturnsTheCarry) {
    SimPC pc;  // quarl: the VLSI 591 at bus 0, device-function 0
    BYTE bus = 0xEE;
    BYTE devfn = 0xEE;
    EXPECT_FALSE(plat_pci_find_device(0x1004, 0x0005, 0, &bus, &devfn));
    EXPECT_EQ(bus, 0);
    EXPECT_EQ(devfn, 0);
    bus = devfn = 0xEE;
    EXPECT_TRUE(plat_pci_find_device(0x8086, 0x122D, 0, &bus, &devfn));
    EXPECT_EQ(bus, 0xEE);  // left alone
    EXPECT_TRUE(plat_pci_find_device(0x1004, 0x0005, 1, &bus, &devfn));
}

TEST(Cpu, InterruptFlagIsBit9OfTheFlags) {
    SimPC pc;
    const WORD wFlags = plat_save_flags();
    EXPECT_EQ(wFlags & 0x0200, 0x0200);
    plat_cli();
    EXPECT_EQ(plat_save_flags() & 0x0200, 0);
    EXPECT_FALSE(pc.machine().interrupts_enabled());
    plat_restore_flags(wFlags);
    EXPECT_TRUE(pc.machine().interrupts_enabled());
}

// seg * 16 + off beyond 1 MB wraps to the bottom, as on an 8086 or with A20 off.
TEST(Cpu, RealModeAddressesWrapAt1MB) {
    SimPC pc;
    plat_pokeb(MakeLhp(0xFFFF, 0x0010), 0x5A);
    EXPECT_EQ(plat_peekb(MakeLhp(0x0000, 0x0000)), 0x5A);
    plat_pokew(MakeLhp(0x1234, 0x0006), 0xBEEF);
    EXPECT_EQ(plat_peekb(MakeLhp(0x1234, 0x0006)), 0xEF);
    EXPECT_EQ(plat_peekb(MakeLhp(0x1234, 0x0007)), 0xBE);
    plat_poked(MakeLhp(0x2000, 0x0000), 0x11223344);
    EXPECT_EQ(plat_peekb(MakeLhp(0x1FFF, 0x0013)), 0x11);
}

}  // namespace
