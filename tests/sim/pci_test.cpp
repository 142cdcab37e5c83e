/*
 * Checks the PCI model from the inside out: the bus's list of functions, configuration access
 * through the ports at 0xCF8 and 0xCFC, and the device search by identifiers. The port tests write
 * the address register first, because the data ports reach whatever function and register it last
 * selected. Writes are then checked on the function itself, and the trace and the access count
 * show which port cycles became configuration cycles.
 */
#include "sim/pci_bus.h"

#include <gtest/gtest.h>

#include <memory>

#include "emulated_pc.h"
#include "sim/boards/drennat.h"
#include "sim/boards/pellion.h"
#include "sim/boards/quarl.h"

namespace {

using sim::EventKind;
using simtest::EmulatedPc;

// A pfa holds the bus in its high byte, then five bits of device and three of function. This one
// is 0xC8, device 25 function 0, which the address register selects as 0x8000C8xx.
constexpr uint16_t kOpb = sim::DrennatBoard::kPfaOpb;

TEST(PciBus, KeepsFunctionsInPfaOrderForTheDeviceSearch) {
    sim::PciBus bus;
    // Added out of order, so finding 0x0008 at index 0 shows that the bus sorts by pfa and not by
    // arrival.
    bus.add(std::make_unique<sim::PciFunction>(0x0040, 0x8086, 0x1234));
    bus.add(std::make_unique<sim::PciFunction>(0x0008, 0x8086, 0x1234));
    bus.add(std::make_unique<sim::PciFunction>(0x0010, 0x8086, 0x5678));
    EXPECT_EQ(bus.functions().front()->pfa(), 0x0008);
    EXPECT_EQ(bus.find_device(0x8086, 0x1234, 0)->pfa(), 0x0008);
    EXPECT_EQ(bus.find_device(0x8086, 0x1234, 1)->pfa(), 0x0040);
    EXPECT_EQ(bus.find_device(0x8086, 0x1234, 2), nullptr);
    // The same two numbers swapped: vendor and device must each match their own field.
    EXPECT_EQ(bus.find_device(0x1234, 0x8086, 0), nullptr);
    EXPECT_EQ(bus.find(0x0010)->device(), 0x5678);
    EXPECT_EQ(bus.find(0x0018), nullptr);
}

TEST(PciMechanism1, AddressLatchReadsBackOnlyAsADword) {
    EmulatedPc pc("drennat");
    sim::Machine& m = pc.machine;
    // Bit 31 enables the address, 0x00C8 is the pfa and 0x5C the register.
    m.out32(0xCF8, 0x8000C85C);
    EXPECT_EQ(m.in32(0xCF8), 0x8000C85Cu);
    m.out8(0xCF8, 0x00);  // a byte cycle is not the address register's
    EXPECT_EQ(m.in8(0xCF8), 0xFF);
    EXPECT_EQ(m.in32(0xCF8), 0x8000C85Cu);
}

TEST(PciMechanism1, DataWindowReachesTheSelectedRegisters) {
    EmulatedPc pc("drennat");
    sim::Machine& m = pc.machine;
    m.out32(0xCF8, 0x8000C800);
    EXPECT_EQ(m.in32(0xCFC), 0x84C48086u);
    // The port's offset from 0xCFC picks the bytes of the dword 0x84C48086: offset 2 gives the
    // upper half, the device, and offset 1 gives 0x80.
    EXPECT_EQ(m.in16(0xCFE), 0x84C4);
    EXPECT_EQ(m.in8(0xCFD), 0x80);

    m.out32(0xCF8, 0x8000C85C);
    m.out16(0xCFE, 0x3333);  // registers 0x5E and 0x5F
    m.out32(0xCF8, 0x8000C858);
    m.out8(0xCFD, 0x30);  // register 0x59
    const sim::PciFunction& opb = *m.pci().find(kOpb);
    EXPECT_EQ(opb.reg(0x5E), 0x33);
    EXPECT_EQ(opb.reg(0x5F), 0x33);
    EXPECT_EQ(opb.reg(0x59), 0x30);
    // Three reads and two writes of the data ports. Writes to the address register don't count.
    EXPECT_EQ(m.stats().config_accesses, 5u);

    // Identifiers are read-only.
    m.out32(0xCF8, 0x8000C800);
    m.out32(0xCFC, 0);
    EXPECT_EQ(opb.vendor(), 0x8086);
    EXPECT_EQ(opb.device(), 0x84C4);
}

TEST(PciMechanism1, ConfigurationCyclesAreTracedBesideTheirPortCycles) {
    EmulatedPc pc("drennat");
    sim::Machine& m = pc.machine;
    m.out32(0xCF8, 0x8000C85C);
    // Drops the address write, so the port counts below see only the two data cycles.
    m.trace().clear();
    const uint8_t value = m.in8(0xCFE);
    m.out8(0xCFE, 0x33);

    std::vector<sim::Event> config;
    for (const sim::Event& e : m.trace().events()) {
        if (e.kind == EventKind::kConfigRead || e.kind == EventKind::kConfigWrite) {
            config.push_back(e);
        }
    }
    ASSERT_EQ(config.size(), 2u);
    EXPECT_EQ(config[0].kind, EventKind::kConfigRead);
    // The traced address is the pfa and the register, 0xC8 << 8 | 0x5E. The register is 0x5C plus
    // the port's offset of 2.
    EXPECT_EQ(config[0].address, 0xC85Eu);
    EXPECT_EQ(config[0].width, 1);
    EXPECT_EQ(config[0].value, value);
    EXPECT_EQ(config[1].kind, EventKind::kConfigWrite);
    EXPECT_EQ(config[1].value, 0x33u);
    EXPECT_EQ(pc.count(EventKind::kPortRead), 1u);
    EXPECT_EQ(pc.count(EventKind::kPortWrite), 1u);
}

TEST(PciMechanism1, AbsentFunctionsAndADisabledAddressFloat) {
    EmulatedPc pc("drennat");
    sim::Machine& m = pc.machine;
    m.out32(0xCF8, 0x80000800);  // bus 0, device 1: nothing there
    EXPECT_EQ(m.in32(0xCFC), 0xFFFFFFFFu);
    EXPECT_EQ(m.in8(0xCFF), 0xFF);
    m.out32(0xCF8, 0x8001C800);  // bus 1, device 25
    EXPECT_EQ(m.in16(0xCFC), 0xFFFF);

    m.out32(0xCF8, 0x0000C85C);  // enable bit clear
    EXPECT_EQ(m.in8(0xCFE), 0xFF);
    m.out8(0xCFE, 0x33);
    // Looks at the function directly, since a read through the ports would float whether or not
    // the write had landed.
    EXPECT_NE(m.pci().find(kOpb)->reg(0x5E), 0x33);
    EXPECT_EQ(pc.count(EventKind::kConfigWrite), 0u);
}

TEST(PciBiosFindDevice, FindsByIdsAndIndex) {
    struct Case {
        const char* board;
        uint16_t vendor;
        uint16_t device;
        uint16_t index;
        bool found;
        uint16_t pfa;
    };
    const Case cases[] = {
        {"quarl", 0x1004, 0x0005, 0, true, sim::QuarlBoard::kPfa591},  // pfa 0 is a valid answer
        {"quarl", 0x1004, 0x0006, 0, true, sim::QuarlBoard::kPfa593},
        {"quarl", 0x1004, 0x0005, 1, false, 0},
        {"quarl", 0x1004, 0x0007, 0, false, 0},
        {"pellion", 0x8086, 0x122E, 0, true, sim::PellionBoard::kPfa82371},
        {"none", 0x8086, 0x122D, 0, false, 0},
    };
    for (const Case& c : cases) {
        EmulatedPc pc(c.board);
        // Starts both outputs at a value no case expects. Otherwise a search that found pfa 0 but
        // never wrote its answer could pass.
        uint8_t bus = 0xAA;
        uint8_t devfn = 0xAA;
        EXPECT_EQ(pc.machine.pci_find_device(c.vendor, c.device, c.index, bus, devfn), c.found)
            << c.board << " " << std::hex << c.device;
        if (c.found) {
            EXPECT_EQ(bus << 8 | devfn, c.pfa) << c.board << " " << std::hex << c.device;
        }
    }
}

}  // namespace
