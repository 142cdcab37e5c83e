// A whole-chip program of each supported chip, as a run makes it at the
// device-routine level: detect the board, identify the chip, then erase and
// program every unit in ascending order from the transfer buffer.  Wall time
// is the benchmark's; the counters give the emulated time the real board
// would take and the bus accesses it would see.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/sim_pc.h"
#include "zelkov/flash.h"
#include "zelkov/machine.h"
#include "zelkov/settings.h"

namespace {

constexpr LHP kBuffer = {0x0000, 0x2000};

struct ChipCase {
    const char* pszChip;
    const char* pszBoard;
};

// Each chip on a board whose window reaches all of it.
constexpr ChipCase kChips[] = {
    {"am29f010", "pellion"}, {"am29f040", "quarl"}, {"i28f020", "morva"},
    {"am28f010", "pellion"}, {"am28f020", "quarl"},
};

std::vector<uint8_t> Image(uint32_t cbSize) {
    std::vector<uint8_t> image(cbSize);
    for (uint32_t i = 0; i < cbSize; i++)
        image[i] = static_cast<uint8_t>(i * 167 + (i >> 8) * 13);
    return image;
}

uint64_t BusAccesses(const sim::Stats& stats) {
    return stats.port_accesses + stats.ram_accesses + stats.window_reads + stats.window_writes;
}

// Detection, identification and every unit; false if any step failed.
bool ProgramChip(SimPC& pc, const std::vector<uint8_t>& image) {
    if (CheckMCType(FALSE) == MC_UNKNOWN)
        return false;
    FlashWriteEnable(TRUE);
    const MFID* pFlashInfo = FlashPresent(lhpMainFlashBase, aMfids, NUM_MFIDS);
    if (pFlashInfo == nullptr || pFlashInfo->cbSize != image.size())
        return false;
    const DWORD cbUnit =
        pFlashInfo->cbSectorSize < cbPageSize ? pFlashInfo->cbSectorSize : cbPageSize;
    for (DWORD offset = 0; offset < pFlashInfo->cbSize; offset += cbUnit) {
        pc.machine().write_memory(LhpFlat(kBuffer), image.data() + offset, cbUnit);
        if (!pFlashInfo->pfnProgram(pFlashInfo, lhpMainFlashBase, kBuffer, cbPageSize, offset,
                                    cbUnit, WRQUAL_PROGRAM))
            return false;
    }
    FlashWriteEnable(FALSE);
    return true;
}

void BM_ProgramChip(benchmark::State& state, ChipCase chip) {
    const sim::ChipInfo* info = sim::find_chip(chip.pszChip);
    const std::vector<uint8_t> image = Image(info->size);
    double emulated_ms = 0;
    double accesses = 0;
    for (auto _ : state) {
        state.PauseTiming();
        SimSetup setup;
        setup.board = chip.pszBoard;
        setup.chip = chip.pszChip;
        SimPC pc(setup);
        // Each run starts from the values a fresh process has.
        ulCurrentPage = 0x0000FFFF;
        oSectorProtect = NO_SECTOR;
        const uint64_t start_ns = pc.machine().clock().now_ns();
        const uint64_t start_accesses = BusAccesses(pc.machine().stats());
        state.ResumeTiming();

        bool ok = false;
        pc.run([&] { ok = ProgramChip(pc, image); });

        state.PauseTiming();
        if (!ok || std::vector<uint8_t>(pc.chip_bytes().begin(), pc.chip_bytes().end()) != image) {
            state.SkipWithError("the chip does not hold the image");
            break;
        }
        emulated_ms += static_cast<double>(pc.machine().clock().now_ns() - start_ns) / 1e6;
        accesses += static_cast<double>(BusAccesses(pc.machine().stats()) - start_accesses);
        state.ResumeTiming();
    }
    state.counters["emulated_ms"] =
        benchmark::Counter(emulated_ms, benchmark::Counter::kAvgIterations);
    state.counters["bus_accesses"] =
        benchmark::Counter(accesses, benchmark::Counter::kAvgIterations);
    state.counters["accesses_per_s"] = benchmark::Counter(accesses, benchmark::Counter::kIsRate);
}

[[maybe_unused]] const bool kRegistered = [] {
    for (const ChipCase& chip : kChips) {
        benchmark::RegisterBenchmark((std::string("BM_ProgramChip/") + chip.pszChip).c_str(),
                                     BM_ProgramChip, chip)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    return true;
}();

}  // namespace
