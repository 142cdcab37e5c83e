// A flash chip on an emulated board or card, detected and identified as the
// driver does it, with a transfer buffer in conventional memory and the unit
// loop of the transfer layer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "support/sim_pc.h"
#include "zelkov/flash.h"
#include "zelkov/settings.h"

struct ChipSetup {
    const char* board;
    const char* chip;
    MCTYPE eForced = MC_UNKNOWN;  // MC_UNKNOWN: detect the board; the cards are forced
};

void PrintTo(const ChipSetup& setup, std::ostream* out);

// A regular expression matching exactly `text`, in which each "??" stands
// for any byte in two hex digits (a status byte the chip happened to show).
std::string LinePattern(std::string_view text);

// Bytes that look like nothing the emulator starts with: every value, 0xFF
// included, with both states of bit 7.
std::vector<uint8_t> TestImage(uint32_t cbSize, uint8_t bySeed = 0);

class FlashRig {
public:
    // Starts from the driver's start values (no masked sector; on a card the
    // window at D000:0000), detects or forces the machine, opens the write
    // switch and identifies the chip; then clears the console and marks the
    // trace.  Settings a test made before keep their values.
    explicit FlashRig(const ChipSetup& setup, std::vector<std::string> faults = {},
                      std::optional<std::vector<uint8_t>> flash = std::nullopt,
                      bool keep_trace = false);

    SimPC& pc() { return pc_; }
    const MFID* device() const { return pDevice_; }
    // What identification printed (the console is cleared after it).
    const std::string& identify_out() const { return identify_out_; }
    const std::string& identify_err() const { return identify_err_; }
    DWORD unit() const;  // the program unit: the smaller of sector and page
    std::vector<uint8_t> chip() { return {pc_.chip_bytes().begin(), pc_.chip_bytes().end()}; }

    // Loads image[offset, offset + cbSize) into the buffer and programs or
    // verifies that unit through the device row.
    BOOL Unit(std::span<const uint8_t> image, DWORD offset, DWORD cbSize, WRQUAL eQualify);
    // The units of [offset, offset + cbSize), ascending, up to the first
    // that fails; by default the whole chip.
    BOOL Units(std::span<const uint8_t> image, WRQUAL eQualify, DWORD offset = 0, DWORD cbSize = 0);
    // Reads through the device row into the buffer and returns the bytes.
    std::vector<uint8_t> Read(DWORD offset, DWORD cbSize);

    // Ends with no bracket open, and no flash access the board would have
    // made with the cache on or interrupts enabled.
    void ExpectCleanBracket();

    static constexpr LHP kBuffer = {0x0000, 0x2000};

private:
    SimPC pc_;
    const MFID* pDevice_ = nullptr;
    std::string identify_out_;
    std::string identify_err_;
};
