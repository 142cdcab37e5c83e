// Helpers shared by the machine layer's tests: a traced emulated PC with its
// machine type established, and the port accesses in the order made.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "support/sim_pc.h"
#include "zelkov/machine.h"
#include "zelkov/settings.h"

// How a test establishes the machine type: detected on the board, or forced
// as the driver does for the cards.
struct MachineSetup {
    const char* board;
    BOOL bAlternate = FALSE;
    MCTYPE eForced = MC_UNKNOWN;  // MC_UNKNOWN: detect
};

inline void PrintTo(const MachineSetup& setup, std::ostream* out) {
    *out << setup.board;
}

inline SimSetup OnBoard(const char* board, std::vector<std::string> faults = {}) {
    SimSetup setup;
    setup.board = board;
    setup.faults = std::move(faults);
    return setup;
}

inline SimSetup Traced(const char* board, std::vector<std::string> faults = {}) {
    SimSetup setup = OnBoard(board, std::move(faults));
    setup.keep_trace = true;
    return setup;
}

// Detects or forces the machine type, then clears the console and marks the
// trace so that a test sees only what follows.
inline MCTYPE Establish(SimPC& pc, const MachineSetup& setup) {
    MCTYPE eFound = MC_UNKNOWN;
    EXPECT_EQ(pc.run([&] {
        eFound = setup.eForced == MC_UNKNOWN ? CheckMCType(setup.bAlternate)
                                             : ForceMCType(setup.eForced);
    }),
              std::nullopt);
    pc.clear_console();
    pc.mark();
    return eFound;
}

// Port reads and writes since the mark, as "R 0E32 FF" / "W 0928 01"; wider
// accesses show all their digits.
inline std::vector<std::string> PortTrace(const SimPC& pc) {
    std::vector<std::string> lines;
    for (const sim::Event& e : pc.events()) {
        if (e.kind != sim::EventKind::kPortRead && e.kind != sim::EventKind::kPortWrite)
            continue;
        char line[32];
        std::snprintf(line, sizeof line, "%c %04X %0*X",
                      e.kind == sim::EventKind::kPortRead ? 'R' : 'W', e.address, 2 * e.width,
                      e.value);
        lines.push_back(line);
    }
    return lines;
}
