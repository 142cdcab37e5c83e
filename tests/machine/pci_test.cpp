// PCI: the BIOS device search and configuration mechanism #1.
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "machine_fixture.h"
#include "zelkov/support.h"

namespace {

TEST(FindPCIDevice, PfaOrNotFound) {
    SimPC pc(OnBoard("quarl"));
    EXPECT_EQ(FindPCIDevice(0x1004, 0x0005), 0x0000);  // bus 0, device 0, function 0 is valid
    EXPECT_EQ(FindPCIDevice(0x1004, 0x0006), 0x0010);
    EXPECT_EQ(FindPCIDevice(0x1004, 0x0007), PFA_NONE);
}

struct ConfigCase {
    const char* name;
    std::function<uint32_t()> read;
    uint32_t dwResult;
    uint32_t dwAddress;  // the configuration address written to 0xCF8
};

// The value of the register named; a word access uses only bit 1 of the
// register number.  Port 0xCF8 holds what it held before, since an
// interrupted user of the mechanism carries on with it.  The Drennat's
// Orion bridge sits at the fixed pfa 0x00C8.  The board ignores bits 1-0 of
// the configuration address, so the address itself is checked.
TEST(ConfigAccess, ReadsTheRegisterAndPutsTheLatchBack) {
    const ConfigCase aCases[] = {
        {"byte 5E", [] { return read_config_byte(0x00C8, 0x5E); }, 0x11, 0x8000C85C},
        {"byte 59", [] { return read_config_byte(0x00C8, 0x59); }, 0x10, 0x8000C858},
        {"word 02", [] { return read_config_word(0x00C8, 0x02); }, 0x84C4, 0x8000C800},
        {"word 03 odd", [] { return read_config_word(0x00C8, 0x03); }, 0x84C4, 0x8000C800},
        {"word 01 odd", [] { return read_config_word(0x00C8, 0x01); }, 0x8086, 0x8000C800},
    };
    for (const ConfigCase& c : aCases) {
        SCOPED_TRACE(c.name);
        SimPC pc(Traced("drennat"));
        pc.machine().out32(0xCF8, 0x80001234);
        pc.mark();

        EXPECT_EQ(c.read(), c.dwResult);

        std::vector<uint32_t> aAddresses;
        for (const PortAccess& a : pc.port_writes()) {
            if (a.port == 0xCF8)
                aAddresses.push_back(a.value);
        }
        EXPECT_EQ(aAddresses, (std::vector<uint32_t>{c.dwAddress, 0x80001234}));
        EXPECT_EQ(pc.machine().in32(0xCF8), 0x80001234u);
    }
}

// Writes change the registers named and no other.
TEST(ConfigAccess, WritesReachTheRegisters) {
    SimPC pc(OnBoard("drennat"));
    pc.machine().out32(0xCF8, 0x80001234);
    sim::PciFunction* omc = pc.machine().pci().find(0x00A0);
    std::array<uint8_t, 256> abyExpected;
    for (unsigned i = 0; i < abyExpected.size(); i++)
        abyExpected[i] = omc->reg(static_cast<uint8_t>(i));

    write_config_byte(0x00A0, 0x59, 0x42);
    write_config_word(0x00A0, 0x5E, 0x1234);

    abyExpected[0x59] = 0x42;
    abyExpected[0x5E] = 0x34;
    abyExpected[0x5F] = 0x12;
    for (unsigned i = 0; i < abyExpected.size(); i++)
        EXPECT_EQ(omc->reg(static_cast<uint8_t>(i)), abyExpected[i]) << i;
    EXPECT_EQ(pc.machine().in32(0xCF8), 0x80001234u);
}

}  // namespace
