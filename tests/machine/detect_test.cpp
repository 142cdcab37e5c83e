// Machine detection, forcing, and the pfa text of the verbose lines.
#include <gtest/gtest.h>

#include <algorithm>

#include "machine_fixture.h"
#include "sim/boards/morva.h"
#include "sim/boards/quarl.h"
#include "zelkov/platform.h"
#include "zelkov/support.h"

namespace {

// Builds emulated PCs with a chosen board, runs CheckMCType or ForceMCType on them and checks the
// machine type, the sizes, the cache mode and the console text. Results arrive in globals such as
// eMachine and cbPageSize as well as in the return value. Some tests change chipset registers
// through the machine object first, to make near misses. A call that may end the program goes
// through pc.run, which gives the exit code, or nullopt when the call returned normally.
// DisplayPFA is tested alone, without a PC.
struct DetectCase {
    const char* board;
    BOOL bAlternate;
    MCTYPE eExpected;
    const char* pszOut;
    const char* pszErr;
};

// GoogleTest looks this function up to print the parameter, so a failure shows the board name
// instead of the raw bytes of the struct.
void PrintTo(const DetectCase& c, std::ostream* out) {
    *out << c.board;
}

constexpr const char kQuarlSmmErr[] =
    "SMM Memory access setup, checking for SMI handler\n"
    "SMI Generation enabled, attempting to disable..\n"
    "attempt to turn of SMM Memory Management..\n"
    "SMI/SMM disabled\n";

// Texts are compared whole, so the order of lines counts too. Each position appears in decimal and
// then in hex: device 0.25.0 is also 0h.19h.0. The kvtr gives the same silent MC_UNKNOWN as a PC
// without a board, so it has to be named through ForceMCType.
const DetectCase kDetectCases[] = {
    {"quarl", FALSE, MC_QUARL,
     "Quarl 591 found at dev 0.0.0 (0h.0h.0)\n"
     "Quarl 593 found at dev 0.2.0 (0h.2h.0)\n"
     "591 MISCSSET = C5\n",
     kQuarlSmmErr},
    {"quarl-old", TRUE, MC_QUARL_OLDPAGE,
     "Quarl 591 found at dev 0.0.0 (0h.0h.0)\n"
     "Quarl 593 found at dev 0.2.0 (0h.2h.0)\n"
     "(Using Old flash page bits address)\n"
     "591 MISCSSET = C5\n",
     kQuarlSmmErr},
    {"quarl-594", FALSE, MC_QUARL,
     "Warning: Detected VLSI594/6 instead of VLSI591/3\n"
     "Quarl 591 found at dev 0.0.0 (0h.0h.0)\n"
     "Quarl 593 found at dev 0.2.0 (0h.2h.0)\n"
     "591 MISCSSET = C5\n",
     kQuarlSmmErr},
    {"tavrek", FALSE, MC_TAVREK,
     "Tavrek BCU  found at dev 0.0.0 (0h.0h.0)\n"
     "Tavrek PCEB found at dev 0.15.0 (0h.Fh.0)\n"
     "Tavrek GPCS found at 0xE30\n",
     ""},
    {"morva", FALSE, MC_MORVA, "", "Morva 483 found\n"},
    {"pellion", FALSE, MC_PELLION,
     "Pellion Triton found at dev 0.0.0 (0h.0h.0)\n"
     "Pellion 82371  found at dev 0.7.0 (0h.7h.0)\n",
     ""},
    {"drennat", FALSE, MC_DRENNAT,
     "Drennat OPB found at dev 0.25.0 (0h.19h.0)\n"
     "Drennat OMC found at dev 0.20.0 (0h.14h.0)\n",
     ""},
    {"none", FALSE, MC_UNKNOWN, "", ""},
    {"kvtr", FALSE, MC_UNKNOWN, "", ""},
};

class DetectTest : public ::testing::TestWithParam<DetectCase> {};

TEST_P(DetectTest, VerboseLinesTypeAndSizes) {
    const DetectCase& c = GetParam();
    SimPC pc(OnBoard(c.board));
    bVerbose = VERBOSE_MACHINE;
    MCTYPE eFound = MC_UNKNOWN;

    EXPECT_EQ(pc.run([&] { eFound = CheckMCType(c.bAlternate); }), std::nullopt);

    EXPECT_EQ(eFound, c.eExpected);
    EXPECT_EQ(eMachine, c.eExpected);
    // These sizes hold for every row, including the boards that come out as MC_UNKNOWN.
    EXPECT_EQ(cbPageSize, 0x20000u);
    EXPECT_EQ(cbChecksumSize, 0x10000u);
    EXPECT_EQ(eCacheMode, CACHE_ON);
    EXPECT_EQ(pc.out(), c.pszOut);
    EXPECT_EQ(pc.err(), c.pszErr);
}

INSTANTIATE_TEST_SUITE_P(Boards, DetectTest, ::testing::ValuesIn(kDetectCases),
                         [](const auto& info) {
                             std::string name = info.param.board;
                             // Test names may hold only letters, digits and underscores, so
                             // quarl-old becomes quarl_old.
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST(CheckMCType, QuietWithoutVerbose) {
    SimPC pc(OnBoard("quarl"));
    EXPECT_EQ(CheckMCType(FALSE), MC_QUARL);
    EXPECT_EQ(pc.out(), "");
    EXPECT_EQ(pc.err(), "");
}

TEST(CheckMCType, CacheModeRecordedAsFound) {
    SimPC pc(OnBoard("pellion"));
    // Bit 30 of CR0 is the processor's cache disable bit, and it is set in this value.
    pc.machine().set_cr0(0x40000010);
    CheckMCType(FALSE);
    EXPECT_EQ(eCacheMode, CACHE_OFF);
}

TEST(CheckMCType, QuarlWithout593IsNotQuarl) {
    SimPC pc(Traced("quarl"));
    // Offset 2 of PCI configuration space is the low byte of the device ID, so the 593 no longer
    // answers with its own identity.
    pc.machine().pci().find(sim::QuarlBoard::kPfa593)->set_reg(0x02, 0x99);
    // All verbose bits are on, so the empty output below shows that a 591 found alone is not
    // announced. The absence of configuration writes shows that it is not set up either.
    bVerbose = -1;
    EXPECT_EQ(CheckMCType(FALSE), MC_UNKNOWN);
    EXPECT_EQ(pc.out(), "");
    EXPECT_EQ(pciDevNumQuarl593, PFA_NONE);
    EXPECT_TRUE(pc.config_writes().empty());
}

struct MorvaIdCase {
    uint8_t byId;
    MCTYPE eExpected;
};

TEST(CheckMCType, MorvaIdentityRegister) {
    // The two accepted values have their refused neighbours beside them: 0x8C and 0x8F pass, 0x8B
    // and 0x90 do not.
    const MorvaIdCase aCases[] = {
        {0x8C, MC_MORVA}, {0x8F, MC_MORVA}, {0x90, MC_UNKNOWN}, {0x8B, MC_UNKNOWN}};
    for (const MorvaIdCase& c : aCases) {
        SimPC pc(OnBoard("morva"));
        dynamic_cast<sim::MorvaBoard&>(pc.machine().board()).set_reg(0x00, c.byId);
        // The byte is widened to int because a uint8_t would be streamed as a character.
        EXPECT_EQ(CheckMCType(FALSE), c.eExpected) << std::hex << int{c.byId};
    }
}

TEST(CheckMCType, DrennatNeedsBothOrionIds) {
    SimPC pc(OnBoard("drennat"));
    pc.machine().pci().find(0x00A0)->set_reg(0x02, 0xC4);  // OMC answers 0x84C4
    EXPECT_EQ(CheckMCType(FALSE), MC_UNKNOWN);
    // The OPB is still present on this board, yet both numbers end at 0, so half a pair leaves no
    // device number behind.
    EXPECT_EQ(pciDevNumOPB, 0);
    EXPECT_EQ(pciDevNumOMC, 0);
}

struct SmmCase {
    const char* name;
    uint8_t byMISCSET;
    uint8_t bySECTL;
    uint8_t byMISCSETAfter;
    uint8_t bySECTLAfter;
    const char* pszErr;
};

// SMI generation is switched off only when on; SMM memory whenever bit 7 of
// MISCSET says it is set up; neither register is put back.  With SMI
// generation off a bracket may last longer than the SMI period.
TEST(CheckMCType, QuarlSmmSteps) {
    // When the steps run, MISCSET goes from C5 to 05, losing its top two bits, and SECTL from 81
    // to 01, losing bit 7. In the last row MISCSET is 45, with bit 7 clear, so SECTL keeps its 81
    // although SMI generation is on.
    const SmmCase aCases[] = {
        {"both on", 0xC5, 0x81, 0x05, 0x01, kQuarlSmmErr},
        {"SMI generation off", 0xC5, 0x01, 0x05, 0x01,
         "SMM Memory access setup, checking for SMI handler\n"
         "attempt to turn of SMM Memory Management..\n"
         "SMI/SMM disabled\n"},
        {"SMM memory not set up", 0x45, 0x81, 0x45, 0x81, ""},
    };
    for (const SmmCase& c : aCases) {
        SCOPED_TRACE(c.name);
        SimPC pc(OnBoard("quarl"));
        auto& board = dynamic_cast<sim::QuarlBoard&>(pc.machine().board());
        board.vlsi591().set_reg(0x7C, c.byMISCSET);
        board.vlsi593().set_reg(0x6D, c.bySECTL);
        bVerbose = VERBOSE_MACHINE;

        EXPECT_EQ(CheckMCType(FALSE), MC_QUARL);

        EXPECT_EQ(board.vlsi591().reg(0x7C), c.byMISCSETAfter);
        EXPECT_EQ(board.vlsi593().reg(0x6D), c.bySECTLAfter);
        EXPECT_EQ(pc.err(), c.pszErr);
        // The verbose line shows the value found before the steps above: C5, though the register
        // ends at 05.
        char szMisc[32];
        std::snprintf(szMisc, sizeof szMisc, "591 MISCSSET = %02X\n", c.byMISCSET);
        EXPECT_NE(pc.out().find(szMisc), std::string::npos) << pc.out();
        // The last row leaves SMI generation on and must skip this. The others stay in the bracket
        // for two SMI periods and then read the flash window.
        if ((c.bySECTLAfter & 0x80) == 0) {
            disable_shadowing();
            pc.machine().clock().advance(2 * sim::kSmiPeriodNs);
            plat_peekb(MakeLhp(0xE000, 0));
            enable_shadowing();
        }
    }
}

TEST(CheckMCType, SmiHandlerHoldingTheFlashEndsWithCode2) {
    SimPC pc(OnBoard("quarl", {"smi-locked"}));

    EXPECT_EQ(pc.run([] { CheckMCType(FALSE); }), 2);

    EXPECT_EQ(pc.out(), "");
    EXPECT_EQ(pc.err(),
              "An SMI handler is running that is protecting the flash space.\n"
              "You will need to reboot and use setup to disable Power Saving\n"
              "and then reboot again before using this program.\n");
    EXPECT_EQ(eMachine, MC_UNKNOWN);
}

// The real-mode test comes before anything else: CR0 cannot be read in
// virtual-8086 mode (the emulated PC would crash) and no chipset is probed.
TEST(CheckMCType, ProtectedModeEndsWithCode1) {
    SimPC pc(Traced("quarl", {"v86"}));
    bVerbose = -1;

    EXPECT_EQ(pc.run([] { CheckMCType(FALSE); }), 1);

    EXPECT_EQ(pc.out(), "");
    EXPECT_EQ(pc.err(),
              "Flash Programming not possible in protect mode or under Windows.\n"
              "Please boot from Dos disk without extended Memory Managers,"
              "SMARTDRV or any Dos extenders loaded.");
    EXPECT_TRUE(pc.events().empty());
}

struct ForceCase {
    MCTYPE eType;
    DWORD cbPage;
    DWORD cbChecksum;
};

TEST(ForceMCType, SizesByTypeWithoutTouchingHardware) {
    const ForceCase aCases[] = {
        {MC_KVTR, 0x8000, 0x4000},      {MC_PROM, 0x8000, 0x8000},
        {MC_QUARL, 0x20000, 0x10000},   {MC_DRENNAT, 0x20000, 0x10000},
        {MC_UNKNOWN, 0x20000, 0x10000},
    };
    for (const ForceCase& c : aCases) {
        // The PC has a kvtr board in every row, so a forced type is taken as given even where it
        // does not fit the hardware.
        SimPC pc(Traced("kvtr"));
        EXPECT_EQ(ForceMCType(c.eType), c.eType);
        EXPECT_EQ(eMachine, c.eType);
        EXPECT_EQ(cbPageSize, c.cbPage) << c.eType;
        EXPECT_EQ(cbChecksumSize, c.cbChecksum) << c.eType;
        EXPECT_TRUE(pc.events().empty());
    }
}

TEST(DisplayPFA, BusDeviceFunctionInEitherRadix) {
    // The high byte is the bus, the next five bits the device and the low three the function:
    // 0x00C8 is bus 0, device 25, function 0. A radix of 8 gives the decimal form as well.
    EXPECT_STREQ(DisplayPFA(0xFFFF, 16), "FFh.1Fh.7");
    EXPECT_STREQ(DisplayPFA(0xFFFF, 10), "255.31.7");
    EXPECT_STREQ(DisplayPFA(0x00C8, 16), "0h.19h.0");
    EXPECT_STREQ(DisplayPFA(0x00C8, 8), "0.25.0");
}

// Each form has its own buffer, so one message can show both.
TEST(DisplayPFA, FormsKeepSeparateBuffers) {
    const char* pszHex = DisplayPFA(0x00A0, 16);
    const char* pszDec = DisplayPFA(0x00A0, 10);
    EXPECT_STREQ(pszHex, "0h.14h.0");
    EXPECT_STREQ(pszDec, "0.20.0");
}

}  // namespace
