// The flash page window: the page-select accesses per machine type, and the
// window showing the selected page of the chip.
#include <gtest/gtest.h>

#include "machine_fixture.h"
#include "zelkov/platform.h"

namespace {

struct PageCase {
    const char* name;
    MachineSetup setup;
    std::vector<DWORD> aPages;
    std::vector<std::string> aAccesses;
    const char* pszErr;
};

void PrintTo(const PageCase& c, std::ostream* out) {
    *out << c.name;
}

const char kWarning[] = "Warning! Pageing Mechanism Unknown for this Machine\n";

const PageCase kPageCases[] = {
    {"quarl",
     {"quarl"},
     {0, 0, 2, 3},
     {"W FF20 00", "W 0928 01", "W 092A 01",  // the first call reaches the hardware
      "W FF20 02", "W 0928 00", "W 092A 01",  // the repeated 0 made no access
      "W FF20 03", "W 0928 00", "W 092A 00"},
     ""},
    {"quarl_old", {"quarl-old", TRUE}, {1}, {"W FF20 01", "W 0920 01", "W 0922 00"}, ""},
    {"morva",
     {"morva"},
     {1, 3, 0},
     {"W FF20 01", "W 0922 00", "W FF20 03", "W 0922 00", "W FF20 00", "W 0922 01"},
     ""},
    {"tavrek",  // port GPCS + 2 reads 0xFF at power-on
     {"tavrek"},
     {1, 2},
     {"W FF20 01", "R 0E32 FF", "W 0E32 DF", "W FF20 02", "R 0E32 DF", "W 0E32 EF"},
     ""},
    {"kvtr",
     {"kvtr", FALSE, MC_KVTR},
     {3, 0, 5},  // only page bits 1-0 reach the latch
     {"W FF20 03", "W 0120 06", "W FF20 00", "W 0120 00", "W FF20 05", "W 0120 02"},
     ""},
    {"drennat",  // port 0x3EC reads 0xC5 at power-on
     {"drennat"},
     {2, 1},
     {"W FF20 02", "R 03EC C5", "W 03EC 85", "W FF20 01", "R 03EC 85", "W 03EC 45"},
     ""},
    {"drennat_high_page_bits", {"drennat"}, {0x105}, {"W FF20 05", "R 03EC C5", "W 03EC 45"}, ""},
    {"pellion",
     {"pellion"},
     {0, 1, 0, 1, 1},
     {"W FF20 00", "W FF20 01", "W FF20 00", "W FF20 01"},
     // once for each change to page 1
     "Warning! Pageing Mechanism Unknown for this Machine\n"
     "Warning! Pageing Mechanism Unknown for this Machine\n"},
    {"prom", {"prom", FALSE, MC_PROM}, {1}, {"W FF20 01"}, kWarning},
    {"unknown", {"none"}, {0}, {"W FF20 00"}, ""},
};

class PageTest : public ::testing::TestWithParam<PageCase> {};

TEST_P(PageTest, PortAccessesInOrder) {
    const PageCase& c = GetParam();
    SimPC pc(Traced(c.setup.board));
    Establish(pc, c.setup);
    bVerbose = 0;

    for (DWORD ulPage : c.aPages)
        SetFlashPage(ulPage);

    EXPECT_EQ(PortTrace(pc), c.aAccesses);
    EXPECT_EQ(pc.err(), c.pszErr);
    EXPECT_EQ(ulCurrentPage, c.aPages.back());
}

INSTANTIATE_TEST_SUITE_P(Machines, PageTest, ::testing::ValuesIn(kPageCases),
                         [](const auto& info) { return std::string(info.param.name); });

class PageWindowTest : public ::testing::TestWithParam<MachineSetup> {};

// Every page of the chip appears in the window once selected (inside a
// bracket, so that the motherboards show the flash at all).
TEST_P(PageWindowTest, WindowShowsSelectedPage) {
    SimPC pc(Traced(GetParam().board));
    std::span<uint8_t> abyChip = pc.chip_bytes();
    for (size_t i = 0; i < abyChip.size(); i++)
        abyChip[i] = (uint8_t)(i ^ (i >> 15));  // each 32 KB block differs at every offset
    Establish(pc, GetParam());
    const LHP lhpWindow = MakeLhp((WORD)(pc.machine().window_base() >> 4), 0);
    const DWORD cPages = (DWORD)pc.chip_bytes().size() / cbPageSize;
    ASSERT_GT(cPages, 1u);

    for (DWORD ulPage = cPages; ulPage-- != 0;) {
        SCOPED_TRACE(ulPage);
        SetFlashPage(ulPage);
        disable_shadowing();
        for (WORD wOffset : {0x0000, 0x1234, 0x7FFF}) {
            EXPECT_EQ(plat_peekb(MakeLhp(lhpWindow.seg, wOffset)),
                      abyChip[ulPage * cbPageSize + wOffset]);
        }
        enable_shadowing();
    }
    EXPECT_TRUE(pc.machine().violations().empty());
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
