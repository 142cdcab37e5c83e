// PCI: the BIOS device search and configuration mechanism #1.
#include <gtest/gtest.h>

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
    std::function<uint32_t()> access;
    uint32_t dwAddress;   // written to 0xCF8
    const char* pszData;  // the data port access
    uint32_t dwResult;    // read: the value returned
};

// Address latch saved, configuration address, one data access of the
// operation's width, latch put back; the Drennat's Orion bridge sits at the
// fixed pfa 0x00C8.
TEST(ConfigAccess, AddressDataPortAndLatchRestore) {
    const ConfigCase aCases[] = {
        {"byte 5E", [] { return read_config_byte(0x00C8, 0x5E); }, 0x8000C85C, "R 0CFE 11", 0x11},
        {"word 02", [] { return read_config_word(0x00C8, 0x02); }, 0x8000C800, "R 0CFE 84C4",
         0x84C4},
        {"word 03 odd", [] { return read_config_word(0x00C8, 0x03); }, 0x8000C800, "R 0CFE 84C4",
         0x84C4},
        {"word 01 odd", [] { return read_config_word(0x00C8, 0x01); }, 0x8000C800, "R 0CFC 8086",
         0x8086},
        {"write byte 59",
         [] {
             write_config_byte(0x00A0, 0x59, 0x42);
             return 0u;
         },
         0x8000A058, "W 0CFD 42", 0},
        {"write word 5E",
         [] {
             write_config_word(0x00A0, 0x5E, 0x1234);
             return 0u;
         },
         0x8000A05C, "W 0CFE 1234", 0},
    };
    for (const ConfigCase& c : aCases) {
        SCOPED_TRACE(c.name);
        SimPC pc(Traced("drennat"));
        pc.machine().out32(0xCF8, 0x80001234);
        pc.mark();

        EXPECT_EQ(c.access(), c.dwResult);

        char szAddress[16];
        std::snprintf(szAddress, sizeof szAddress, "W 0CF8 %08X", c.dwAddress);
        EXPECT_EQ(PortTrace(pc), (std::vector<std::string>{"R 0CF8 80001234", szAddress, c.pszData,
                                                           "W 0CF8 80001234"}));
    }
}

TEST(ConfigAccess, WritesReachTheRegisters) {
    SimPC pc(OnBoard("drennat"));
    write_config_byte(0x00A0, 0x59, 0x42);
    write_config_word(0x00A0, 0x5E, 0x1234);
    const sim::PciFunction* omc = pc.machine().pci().find(0x00A0);
    EXPECT_EQ(omc->reg(0x59), 0x42);
    EXPECT_EQ(omc->reg(0x5E), 0x34);
    EXPECT_EQ(omc->reg(0x5F), 0x12);
}

}  // namespace
