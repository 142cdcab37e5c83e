// The flash page window: the window showing the selected page of the chip,
// the page ports' other bits kept, and the echo of every page number.
#include <gtest/gtest.h>

#include "machine_fixture.h"
#include "zelkov/platform.h"

namespace {

struct EchoCase {
    const char* name;
    MachineSetup setup;
    std::vector<DWORD> aPages;
    std::vector<uint32_t> aEchoes;  // what port 0xFF20 gets
    const char* pszErr;
};

void PrintTo(const EchoCase& c, std::ostream* out) {
    *out << c.name;
}

const char kWarning[] = "Warning! Pageing Mechanism Unknown for this Machine\n";

// Port 0xFF20 gets the low byte of every page number that changes, on every
// machine; nothing on the board answers it, so its values are checked.  A
// repeated page costs no access at all.
const EchoCase kEchoCases[] = {
    {"quarl", {"quarl"}, {0, 0, 2, 3}, {0x00, 0x02, 0x03}, ""},
    {"drennat", {"drennat"}, {0x105, 0x105, 1}, {0x05, 0x01}, ""},
    {"kvtr", {"kvtr", FALSE, MC_KVTR}, {3, 0}, {0x03, 0x00}, ""},
    {"pellion",
     {"pellion"},
     {0, 1, 0, 1, 1},
     {0x00, 0x01, 0x00, 0x01},
     // once for each change to page 1
     "Warning! Pageing Mechanism Unknown for this Machine\n"
     "Warning! Pageing Mechanism Unknown for this Machine\n"},
    {"prom", {"prom", FALSE, MC_PROM}, {1}, {0x01}, kWarning},
    {"unknown", {"none"}, {0}, {0x00}, ""},
};

class PageEchoTest : public ::testing::TestWithParam<EchoCase> {};

TEST_P(PageEchoTest, EchoPortGetsEachChange) {
    const EchoCase& c = GetParam();
    SimPC pc(Traced(c.setup.board));
    Establish(pc, c.setup);
    bVerbose = 0;

    for (size_t i = 0; i < c.aPages.size(); i++) {
        const uint64_t cAccesses = pc.machine().stats().port_accesses;
        SetFlashPage(c.aPages[i]);
        if (i > 0 && c.aPages[i] == c.aPages[i - 1]) {
            EXPECT_EQ(pc.machine().stats().port_accesses, cAccesses) << i;
        }
    }
    std::vector<uint32_t> aEchoes;
    for (const PortAccess& a : pc.port_writes()) {
        if (a.port == 0xFF20)
            aEchoes.push_back(a.value);
    }

    EXPECT_EQ(aEchoes, c.aEchoes);
    EXPECT_EQ(pc.err(), c.pszErr);
    EXPECT_EQ(ulCurrentPage, c.aPages.back());
    EXPECT_EQ(pc.after_exit(), "");
}

INSTANTIATE_TEST_SUITE_P(Machines, PageEchoTest, ::testing::ValuesIn(kEchoCases),
                         [](const auto& info) { return std::string(info.param.name); });

// On the machines without page select no page-select port is written: the
// echo port is the only one.
TEST(SetFlashPage, UnpagedMachinesWriteOnlyTheEchoPort) {
    for (const MachineSetup& setup :
         {MachineSetup{"pellion"}, MachineSetup{"prom", FALSE, MC_PROM}, MachineSetup{"none"}}) {
        SimPC pc(Traced(setup.board));
        Establish(pc, setup);
        bVerbose = 0;
        SetFlashPage(1);
        SetFlashPage(2);
        for (const PortAccess& a : pc.port_writes())
            EXPECT_EQ(a.port, 0xFF20) << setup.board;
        EXPECT_TRUE(pc.port_reads().empty()) << setup.board;
    }
}

class PageWindowTest : public ::testing::TestWithParam<MachineSetup> {};

// Every page of the chip appears in the window once selected (inside a
// bracket, so that the motherboards show the flash at all), and the machine
// is left as DOS expects it.
TEST_P(PageWindowTest, WindowShowsSelectedPage) {
    SimPC pc(Traced(GetParam().board));
    std::span<uint8_t> abyChip = pc.chip_bytes();
    for (size_t i = 0; i < abyChip.size(); i++)
        abyChip[i] = (uint8_t)(i ^ (i >> 15));  // each 32 KB block differs at every offset
    Establish(pc, GetParam());
    const LHP lhpWindow = MakeLhp((WORD)(pc.machine().window_base() >> 4), 0);
    const DWORD cPages = (DWORD)pc.chip_bytes().size() / cbPageSize;
    ASSERT_GT(cPages, 1u);

    // A page number beyond the chip selects the page its low bits give.
    for (DWORD ulAlias : {0u, cPages * 0x41}) {
        for (DWORD ulPage = cPages; ulPage-- != 0;) {
            SCOPED_TRACE(ulAlias + ulPage);
            SetFlashPage(ulAlias + ulPage);
            disable_shadowing();
            for (WORD wOffset : {0x0000, 0x1234, 0x7FFF}) {
                EXPECT_EQ(plat_peekb(MakeLhp(lhpWindow.seg, wOffset)),
                          abyChip[ulPage * cbPageSize + wOffset]);
            }
            enable_shadowing();
        }
    }
    EXPECT_TRUE(pc.machine().violations().empty());
    // The page ports' other bits belong to other functions of the board.
    EXPECT_EQ(pc.after_exit(), "");
}

INSTANTIATE_TEST_SUITE_P(PagedMachines, PageWindowTest,
                         ::testing::Values(MachineSetup{"quarl"}, MachineSetup{"quarl-old", TRUE},
                                           MachineSetup{"morva"}, MachineSetup{"tavrek"},
                                           MachineSetup{"drennat"},
                                           MachineSetup{"kvtr", FALSE, MC_KVTR}),
                         [](const auto& info) {
                             std::string name = info.param.board;
                             return name == "quarl-old" ? std::string("quarl_old") : name;
                         });

}  // namespace
