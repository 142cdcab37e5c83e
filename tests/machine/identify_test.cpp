// Flash identification on the emulated chips: the unlock-and-command write
// and the identifier read that picks the device's row.
#include <gtest/gtest.h>

#include "machine_fixture.h"
#include "zelkov/flash.h"
#include "zelkov/huge.h"
#include "zelkov/platform.h"

namespace {

// The supported chips' identities; identification never calls the routines.
const MFID kDevices[] = {
    {"AMD Am29F010", 0x01, 0x20, 0x20000, 0x4000, nullptr, nullptr},
    {"AMD Am29F040", 0x01, 0xA4, 0x80000, 0x10000, nullptr, nullptr},
    {"Intel 28F020", 0x89, 0xBD, 0x40000, 0x40000, nullptr, nullptr},
    {"AMD 28F010", 0x01, 0xA7, 0x20000, 0x20000, nullptr, nullptr},
    {"AMD 28F020", 0x01, 0x2A, 0x40000, 0x40000, nullptr, nullptr},
};
// Has to match the number of rows in kDevices, as FlashPresent is told the table's length by this
// count.
constexpr int16_t kDeviceCount = 5;

// The machine gives a flat address; dropping its low four bits turns it into a segment, with the
// window starting at offset 0.
LHP WindowBase(SimPC& pc) {
    return MakeLhp(static_cast<WORD>(pc.machine().window_base() >> 4), 0);
}

// Keeps only writes that went to the flash window, so a test can ask about them apart from the
// other traced events.
std::vector<sim::Event> WindowStores(const SimPC& pc) {
    std::vector<sim::Event> aStores;
    for (const sim::Event& e : pc.events())
        if (e.kind == sim::EventKind::kWindowWrite)
            aStores.push_back(e);
    return aStores;
}

// The unlock cycles and the command reach the chip at window offsets, in the
// page selected: the chip answers with its identifier, goes back to read
// mode, and erases the sector the offset names.
TEST(FlashCommand, ChipTakesTheCommandAtItsWindowOffset) {
    SimPC pc(OnBoard("quarl"));
    Establish(pc, {"quarl"});
    // A copy of the whole chip taken before the first command. The comparison at the end covers
    // every byte, so a change outside the erased sector would show as well.
    std::vector<uint8_t> expected(pc.chip_bytes().begin(), pc.chip_bytes().end());
    const LHP lhpWindow = MakeLhp(0xE000, 0);
    // Pages on this board are 0x20000 bytes, so with page 1 selected a window offset lies 0x20000
    // further on in the chip: 0x1C000 is chip offset 0x3C000, and 0x10000 is 0x30000.
    SetFlashPage(1);
    disable_shadowing();

    FlashCommand(lhpWindow, 0x5555, 0x90);
    EXPECT_EQ(plat_peekb(lhpWindow), 0x01);
    EXPECT_EQ(plat_peekb(LhpAdd(lhpWindow, 1)), 0xA4);
    // Command F0 ends the identifier mode that 90 began. The next read shows it, because it finds
    // the array's own byte.
    FlashCommand(lhpWindow, 0x1C000, 0xF0);
    EXPECT_EQ(plat_peekb(LhpAdd(lhpWindow, 0x1C000)), expected[0x3C000]);
    // An erase takes two commands: 80 prepares it, and 30 at an offset inside the sector starts
    // it.
    FlashCommand(lhpWindow, 0x5555, 0x80);
    FlashCommand(lhpWindow, 0x10000, 0x30);
    const LHP lhpSector = LhpAdd(lhpWindow, 0x10000);
    // While an erase runs, the chip answers reads with status and not with data. An erased byte is
    // FF, so that value marks the end. The limit on reads makes an erase that does not finish fail
    // the test instead of looping for good.
    for (int cReads = 0; plat_peekb(lhpSector) != 0xFF; cReads++)
        ASSERT_LT(cReads, 4000000) << "the erase did not end";  // 2 s of reads

    enable_shadowing();
    std::fill(expected.begin() + 0x30000, expected.begin() + 0x40000, 0xFF);
    EXPECT_EQ(std::vector<uint8_t>(pc.chip_bytes().begin(), pc.chip_bytes().end()), expected);
}

TEST(FlashCommand, NothingWithNoWrite) {
    SimPC pc(Traced("quarl"));
    Establish(pc, {"quarl"});
    bNoWrite = TRUE;
    disable_shadowing();
    // Marked after the bracket is opened and checked before it is closed, so that only what
    // FlashCommand itself does is counted.
    pc.mark();
    FlashCommand(MakeLhp(0xE000, 0), 0x5555, 0x90);
    EXPECT_TRUE(pc.events().empty());
    enable_shadowing();
}

// iRow is the index in kDevices of the chip the board is expected to carry.
struct PresentCase {
    MachineSetup setup;
    int iRow;
};

void PrintTo(const PresentCase& c, std::ostream* out) {
    *out << c.setup.board;
}

class FlashPresentTest : public ::testing::TestWithParam<PresentCase> {};

// Each board's own chip is found; afterwards the chip is back in read mode
// with page 0 in the window, and the bracket is closed.
TEST_P(FlashPresentTest, FindsTheBoardsChip) {
    const PresentCase& c = GetParam();
    SimPC pc(Traced(c.setup.board));
    Establish(pc, c.setup);
    FlashWriteEnable(TRUE);  // as the driver does before identifying
    bVerbose = VERBOSE_MACHINE;
    const LHP lhpWindow = WindowBase(pc);

    const MFID* pFound = FlashPresent(lhpWindow, kDevices, kDeviceCount);

    // Compares addresses, so the result must be the table's own row and not a copy of it.
    ASSERT_EQ(pFound, &kDevices[c.iRow]);
    char szLine[128];
    // Sizes are printed in hex without a prefix: the Am29F040 row gives size 80000, sector size
    // 10000.
    std::snprintf(szLine, sizeof szLine, "Flash Device '%s' Detected, size %x, sector size %x\n",
                  pFound->pszDescription, pFound->cbSize, pFound->cbSectorSize);
    EXPECT_EQ(pc.out(), szLine);
    EXPECT_EQ(pc.err(), "");
    EXPECT_EQ(ulCurrentPage, 0u);
    EXPECT_EQ(OkToExit(), TRUE);
    EXPECT_TRUE(pc.machine().violations().empty());

    disable_shadowing();
    // Offsets 0 and 1 would show the identifier if the chip were still in that mode. The highest,
    // 7FFF, is the last byte of a 0x8000 page, so the list also fits the kvtr and prom, whose
    // pages are the smallest.
    for (DWORD off : {0x0000u, 0x0001u, 0x5555u, 0x7FFFu})
        EXPECT_EQ(plat_peekb(LhpAdd(lhpWindow, off)), pc.chip_bytes()[off]) << off;
    enable_shadowing();
}

// Row 1 is the Am29F040, row 0 the Am29F010 and row 2 the Intel 28F020. The kvtr and prom entries
// carry their machine type with them; detection does not recognise a kvtr.
INSTANTIATE_TEST_SUITE_P(Boards, FlashPresentTest,
                         ::testing::Values(PresentCase{{"quarl"}, 1},
                                           PresentCase{{"quarl-old", TRUE}, 1},
                                           PresentCase{{"quarl-594"}, 1}, PresentCase{{"morva"}, 2},
                                           PresentCase{{"tavrek"}, 1}, PresentCase{{"pellion"}, 0},
                                           PresentCase{{"drennat"}, 1},
                                           PresentCase{{"kvtr", FALSE, MC_KVTR}, 0},
                                           PresentCase{{"prom", FALSE, MC_PROM}, 0}),
                         [](const auto& info) {
                             std::string name = info.param.setup.board;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST(FlashPresent, RowsTriedInOrderBothBytesMustMatch) {
    // The chip answers 01 and A4. The first two rows each share just one of these bytes and must
    // be passed over; the last two are identical, so the address returned shows that the earlier
    // one wins.
    const MFID aDevices[] = {
        {"maker only", 0x01, 0x20, 0x20000, 0x4000, nullptr, nullptr},
        {"device only", 0x89, 0xA4, 0x80000, 0x10000, nullptr, nullptr},
        {"first", 0x01, 0xA4, 0x80000, 0x10000, nullptr, nullptr},
        {"second", 0x01, 0xA4, 0x80000, 0x10000, nullptr, nullptr},
    };
    SimPC pc(OnBoard("quarl"));
    Establish(pc, {"quarl"});
    EXPECT_EQ(FlashPresent(MakeLhp(0xE000, 0), aDevices, 4), &aDevices[2]);
}

// A case sets the verbose level and the number of table rows offered, since both shape the
// outcome: the identifier line on standard output appears only when verbose, while the error text
// appears either way.
struct FailureCase {
    const char* name;
    const char* board;
    std::vector<std::string> aFaults;
    int16_t bVerboseSetting;
    int16_t cEntries;
    const char* pszOut;
    const char* pszErr;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

const char kNotRecognised[] = "No recognised flash detected.\n";
const char kJumper[] = "\nPlease ensure the programming jumper PL4 is set to enable (2-3).\n";

// The fault id=8920 makes the chip answer vendor 89 and device 20. Both bytes occur in kDevices
// but in different rows, so nothing matches. With no chip present, both reads give FF. An empty
// table still has the identifier read and reported: 01 and 20 are the pellion's own chip.
const FailureCase kFailureCases[] = {
    {"unknown_id_verbose",
     "quarl",
     {"id=8920"},
     VERBOSE_MACHINE,
     kDeviceCount,
     "Error: No supported Flash Device Detected, (VendorID 89, DeviceID 20)\n",
     kNotRecognised},
    {"unknown_id_quiet", "quarl", {"id=8920"}, 0, kDeviceCount, "", kNotRecognised},
    {"absent",
     "tavrek",
     {"absent"},
     VERBOSE_MACHINE,
     kDeviceCount,
     "Error: No supported Flash Device Detected, (VendorID FF, DeviceID FF)\n",
     kNotRecognised},
    {"empty_table",
     "pellion",
     {},
     VERBOSE_MACHINE,
     0,
     "Error: No supported Flash Device Detected, (VendorID 01, DeviceID 20)\n",
     kNotRecognised},
    {"morva_absent",
     "morva",
     {"absent"},
     0,
     kDeviceCount,
     "",
     "No recognised flash detected.\n"
     "\nPlease ensure the programming jumper PL4 is set to enable (2-3).\n"},
};

class FlashPresentFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FlashPresentFailureTest, MessagesAndNoRow) {
    const FailureCase& c = GetParam();
    SimPC pc(OnBoard(c.board, c.aFaults));
    Establish(pc, {c.board});
    FlashWriteEnable(TRUE);
    bVerbose = c.bVerboseSetting;

    EXPECT_EQ(FlashPresent(WindowBase(pc), kDevices, c.cEntries), nullptr);

    EXPECT_EQ(pc.out(), c.pszOut);
    EXPECT_EQ(pc.err(), c.pszErr);
    // The bracket must be closed after a failed search just as after a good one.
    EXPECT_EQ(OkToExit(), TRUE);
}

// The names in the table become test names, which is why they are written with underscores.
INSTANTIATE_TEST_SUITE_P(Failures, FlashPresentFailureTest, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With the PL4 jumper off no command reaches the chip, so the window shows
// the array's own first two bytes.
TEST(FlashPresent, MorvaJumperOffReadsTheArray) {
    SimPC pc(OnBoard("morva", {"jumper-off"}));
    // These bytes match no row, and they come back in the message as VendorID 12 and DeviceID 34.
    pc.chip_bytes()[0] = 0x12;
    pc.chip_bytes()[1] = 0x34;
    Establish(pc, {"morva"});
    bVerbose = VERBOSE_MACHINE;

    EXPECT_EQ(FlashPresent(MakeLhp(0xE000, 0), kDevices, kDeviceCount), nullptr);

    EXPECT_EQ(pc.out(), "Error: No supported Flash Device Detected, (VendorID 12, DeviceID 34)\n");
    EXPECT_EQ(pc.err(), std::string(kNotRecognised) + kJumper);
}

// A dry run sends no command at all and reads the array as it stands.
TEST(FlashPresent, NoWriteReadsTheArrayWithoutWriting) {
    SimPC pc(Traced("quarl"));
    // The bytes 01 and 20 are those of the Am29F010, while this board's chip is an Am29F040.
    // Getting row 0 back therefore shows that the bytes came from the array and not from the
    // chip's identifier.
    pc.chip_bytes()[0] = 0x01;
    pc.chip_bytes()[1] = 0x20;
    Establish(pc, {"quarl"});
    bNoWrite = TRUE;

    EXPECT_EQ(FlashPresent(MakeLhp(0xE000, 0), kDevices, kDeviceCount), &kDevices[0]);

    EXPECT_TRUE(WindowStores(pc).empty());
}

}  // namespace
