/*
 * Boots an emulated PC with one flash chip, and carries out each test operation through the
 * function pointers of the device row found at construction. Image bytes travel through kBuffer in
 * emulated memory, both into and out of the chip. The window base and page size are globals shared
 * with the driver, so they must stay as construction left them. Unit, Units, Read and unit()
 * dereference the row unchecked and need a chip that was identified.
 */
#include "flash_rig.h"

#include <ostream>

#include "zelkov/machine.h"

namespace {

SimSetup MakeSetup(const ChipSetup& setup, std::vector<std::string> faults,
                   std::optional<std::vector<uint8_t>> flash, bool keep_trace) {
    SimSetup sim;
    sim.board = setup.board;
    sim.chip = setup.chip;
    sim.faults = std::move(faults);
    sim.flash = std::move(flash);
    sim.keep_trace = keep_trace;
    return sim;
}

constexpr LHP kCardWindow = {0x0000, 0xD000};

}  // namespace

void PrintTo(const ChipSetup& setup, std::ostream* out) {
    *out << setup.chip << " on " << setup.board;
}

std::string LinePattern(std::string_view text) {
    std::string pattern;
    for (size_t i = 0; i < text.size(); i++) {
        if (text.substr(i, 2) == "??") {
            pattern += "[0-9A-F]{2}";
            i++;
            continue;
        }
        if (std::string_view(".[]()*+?{}|^$\\").find(text[i]) != std::string_view::npos)
            pattern += '\\';
        pattern += text[i];
    }
    return pattern;
}

// The multiplier is odd, so each 256-byte run holds every value once. The final XOR keeps 64 KB
// blocks apart: with seed 0, offset 0 gives 0 and offset 0x10000 gives 1.
std::vector<uint8_t> TestImage(uint32_t cbSize, uint8_t bySeed) {
    std::vector<uint8_t> image(cbSize);
    for (uint32_t i = 0; i < cbSize; i++)
        image[i] = static_cast<uint8_t>((i * 167 + (i >> 8) * 13 + bySeed) ^ (i >> 16));
    return image;
}

FlashRig::FlashRig(const ChipSetup& setup, std::vector<std::string> faults,
                   std::optional<std::vector<uint8_t>> flash, bool keep_trace)
    : pc_(MakeSetup(setup, std::move(faults), std::move(flash), keep_trace)) {
    oSectorProtect = NO_SECTOR;
    if (setup.eForced != MC_UNKNOWN)
        lhpMainFlashBase = kCardWindow;
    EXPECT_EQ(pc_.run([&] {
        MCTYPE eFound =
            setup.eForced == MC_UNKNOWN ? CheckMCType(FALSE) : ForceMCType(setup.eForced);
        EXPECT_NE(eFound, MC_UNKNOWN);
        FlashWriteEnable(TRUE);
        pDevice_ = FlashPresent(lhpMainFlashBase, aMfids, NUM_MFIDS);
    }),
              std::nullopt);
    identify_out_ = pc_.out();
    identify_err_ = pc_.err();
    pc_.clear_console();
    if (keep_trace)
        pc_.mark();
}

DWORD FlashRig::unit() const {
    return pDevice_->cbSectorSize < cbPageSize ? pDevice_->cbSectorSize : cbPageSize;
}

BOOL FlashRig::Unit(std::span<const uint8_t> image, DWORD offset, DWORD cbSize, WRQUAL eQualify) {
    pc_.machine().write_memory(LhpFlat(kBuffer), image.data() + offset, cbSize);
    return pDevice_->pfnProgram(pDevice_, lhpMainFlashBase, kBuffer, cbPageSize, offset, cbSize,
                                eQualify);
}

// Ascending order matters on bulk-erase chips, where programming the unit at offset 0 erases the
// whole chip.
BOOL FlashRig::Units(std::span<const uint8_t> image, WRQUAL eQualify, DWORD offset, DWORD cbSize) {
    const DWORD end = offset + (cbSize != 0 ? cbSize : pDevice_->cbSize);
    for (DWORD unit_offset = offset; unit_offset < end; unit_offset += unit()) {
        if (!Unit(image, unit_offset, unit(), eQualify))
            return FALSE;
    }
    return TRUE;
}

std::vector<uint8_t> FlashRig::Read(DWORD offset, DWORD cbSize) {
    EXPECT_TRUE(pDevice_->pfnRead(pDevice_, kBuffer, lhpMainFlashBase, cbPageSize, offset, cbSize));
    std::vector<uint8_t> bytes(cbSize);
    pc_.machine().read_memory(LhpFlat(kBuffer), bytes.data(), cbSize);
    return bytes;
}

void FlashRig::ExpectCleanBracket() {
    EXPECT_TRUE(OkToExit());
    const std::vector<std::string>& violations = pc_.machine().violations();
    // The message is evaluated only when the check fails, so front() is never called on an empty
    // list.
    EXPECT_TRUE(violations.empty()) << violations.front();
}
