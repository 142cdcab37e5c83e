// The DOS build run by zelkov-sim --exe beside the hosted build, on the same
// work: a program-and-verify (-B) and a read (-R) of the Quarl's 512 KB chip,
// and a program-and-verify of the Morva's 256 KB, whose window needs the
// emulated CPU's store hook.
// Each iteration times the --exe run; the hosted run of the same work goes
// just before it, untimed, for the counters: how many times the hosted
// build's wall time the --exe run took (the median over the pairs; goal: at
// most 6 for the Quarl's -B, 10 for the Morva's), and its emulated time
// against the hosted build's (goal: within 10%).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "e2e/sim_run.h"
#include "run_support.h"

namespace {

struct Work {
    std::vector<std::string> board;  // the emulator's options for the board
    uint32_t chip_size;
    std::vector<std::string> switches;
    std::string ok_line;
};

struct Timed {
    double wall = 0;
    double emulated = -1;
    bool ok = false;
};

Timed run(const std::vector<std::string>& launcher, const Work& work,
          const std::vector<uint8_t>& image) {
    auto dir = std::make_shared<TempDir>();
    dir->write_file("img.bin", image);
    std::vector<std::string> args = launcher;
    args.insert(args.end(), work.board.begin(), work.board.end());
    args.insert(args.end(), {"--stats", "--"});
    args.insert(args.end(), work.switches.begin(), work.switches.end());
    const auto start = std::chrono::steady_clock::now();
    const SimRun result = run_sim(args, "", dir);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    Timed timed{took.count(), emulated_seconds(result.err),
                result.exit_code == 0 && result.out.ends_with(work.ok_line)};
    return timed;
}

void BM_ExeBesideHosted(benchmark::State& state, Work work) {
    if (!std::filesystem::exists(ZELKOV_DOS_COM)) {
        state.SkipWithError(ZELKOV_DOS_COM " is not built");
        return;
    }
    const std::vector<uint8_t> image = image_of(work.chip_size);
    const std::vector<std::string> exe = {"--exe", ZELKOV_DOS_COM};
    double hosted_wall = 0;
    double exe_wall = 0;
    double hosted_emulated = 0;
    double exe_emulated = 0;
    std::vector<double> ratios;
    for (auto _ : state) {
        state.PauseTiming();
        const Timed hosted = run({}, work, image);
        state.ResumeTiming();
        const Timed guest = run(exe, work, image);
        state.PauseTiming();
        if (!hosted.ok || !guest.ok || hosted.emulated < 0 || guest.emulated < 0) {
            state.SkipWithError("a run did not complete its work");
            break;
        }
        hosted_wall += hosted.wall;
        exe_wall += guest.wall;
        hosted_emulated += hosted.emulated;
        exe_emulated += guest.emulated;
        ratios.push_back(guest.wall / hosted.wall);
        state.ResumeTiming();
    }
    const auto average = benchmark::Counter::kAvgIterations;
    state.counters["hosted_wall_s"] = benchmark::Counter(hosted_wall, average);
    state.counters["exe_wall_s"] = benchmark::Counter(exe_wall, average);
    std::sort(ratios.begin(), ratios.end());
    state.counters["wall_x_hosted"] = ratios.empty() ? 0 : ratios[ratios.size() / 2];
    state.counters["hosted_emulated_s"] = benchmark::Counter(hosted_emulated, average);
    state.counters["exe_emulated_s"] = benchmark::Counter(exe_emulated, average);
    state.counters["emulated_x_hosted"] = hosted_emulated > 0 ? exe_emulated / hosted_emulated : 0;
}

// Three pairs: the hosted run takes a fifth of a second, and one slow start
// on a shared machine would move the ratio by half.
BENCHMARK_CAPTURE(
    BM_ExeBesideHosted, ProgramAndVerify512K,
    Work{{}, 0x80000, {"-F:img.bin", "-B", "-Q"}, "Programing and Verify Completed OK!\n\n"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_ExeBesideHosted, Read512K,
                  Work{{}, 0x80000, {"-R:out.bin", "-Q"}, "Read Completed OK!\n\n"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_ExeBesideHosted, MorvaProgramAndVerify256K,
                  Work{{"--board", "morva"},
                       0x40000,
                       {"-F:img.bin", "-B", "-Q"},
                       "Programing and Verify Completed OK!\n\n"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
