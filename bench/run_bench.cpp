// Whole program-and-verify runs (-B) of a full image on each supported chip,
// through the zelkov-sim binary as a user starts it.  Wall time per run is
// the benchmark's; the counters give the emulated time that --stats reports
// (what the real board would take) and how many times faster than that the
// rehearsal is.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "e2e/sim_run.h"
#include "run_support.h"
#include "sim/chip.h"

namespace {

struct ChipCase {
    const char* chip;
    const char* board;
};

// Each chip on a board whose window reaches all of it.
constexpr ChipCase kChips[] = {
    {"am29f010", "pellion"}, {"am29f040", "quarl"}, {"i28f020", "morva"},
    {"am28f010", "pellion"}, {"am28f020", "quarl"},
};

void BM_ProgramAndVerifyRun(benchmark::State& state, ChipCase c) {
    const std::vector<uint8_t> image = image_of(sim::find_chip(c.chip)->size);
    const std::vector<std::string> args = {"--board", c.board,      "--chip", c.chip, "--stats",
                                           "--",      "-F:img.bin", "-B",     "-Q"};
    double emulated = 0;
    double wall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto dir = std::make_shared<TempDir>();
        dir->write_file("img.bin", image);
        state.ResumeTiming();

        const auto start = std::chrono::steady_clock::now();
        const SimRun run = run_sim(args, "", dir);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;

        state.PauseTiming();
        const double seconds = emulated_seconds(run.err);
        if (run.exit_code != 0 || !run.out.ends_with("Programing and Verify Completed OK!\n\n") ||
            seconds < 0 || dir->read_file("zelkov-sim.rom") != image) {
            state.SkipWithError("the run did not program and verify the image");
            break;
        }
        emulated += seconds;
        wall += took.count();
        state.ResumeTiming();
    }
    state.counters["emulated_s"] = benchmark::Counter(emulated, benchmark::Counter::kAvgIterations);
    state.counters["emulated_per_wall"] = wall > 0 ? emulated / wall : 0;
}

[[maybe_unused]] const bool kRegistered = [] {
    for (const ChipCase& chip : kChips) {
        benchmark::RegisterBenchmark((std::string("BM_ProgramAndVerifyRun/") + chip.chip).c_str(),
                                     BM_ProgramAndVerifyRun, chip)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    return true;
}();

}  // namespace
