// The hosted build's cost model of the core's own work, measured again from
// ZELKOV.COM under --exe: on runs whose time is the code's and the bus's (no
// waits on the chip, which take as long whatever the code costs), the
// figures that best explain --exe's times, by least squares of the relative
// error, must explain them as well as the model's own figures do.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <iostream>

#include "hosted/core_time.h"
#include "timing/both_builds.h"

namespace {

using timing::RunKind;

const RunKind kCalibrationRuns[] = {
    {"Read", {}, {"-Q", "-R:x.bin"}},
    {"ReadAm28F010", {"--chip", "am28f010"}, {"-Q", "-R:x.bin"}},
    {"ReadMorva", {"--board", "morva"}, {"-Q", "-R:x.bin"}},
    {"Compare", {}, {"-Q", "-C", "-F:factory.bin"}},
    {"CompareAm28F010", {"--chip", "am28f010"}, {"-Q", "-C", "-F:factory.bin"}},
    {"ComparePellion", {"--board", "pellion"}, {"-Q", "-C", "-F:factory.bin"}},
    {"MaskedSector", {}, {"-Q", "-F:one.bin", "-M:1"}},
    {"CompareMasked", {}, {"-Q", "-C", "-F:full.bin", "-M:1"}},
    // The Morva's gate around each store; the chip's program time after it
    // is the same in both builds.
    {"ProgramMorvaAm29F010", {"--board", "morva", "--chip", "am29f010"}, {"-Q", "-F:one.bin"}},
};

constexpr size_t kFigures = 4;
using Vector = std::array<double, kFigures>;

// Solves a x = b by Gaussian elimination with partial pivoting.
Vector solve(std::array<Vector, kFigures> a, Vector b) {
    for (size_t i = 0; i < kFigures; ++i) {
        size_t pivot = i;
        for (size_t r = i + 1; r < kFigures; ++r) {
            if (std::fabs(a[r][i]) > std::fabs(a[pivot][i])) {
                pivot = r;
            }
        }
        std::swap(a[i], a[pivot]);
        std::swap(b[i], b[pivot]);
        for (size_t r = 0; r < kFigures; ++r) {
            if (r != i) {
                const double f = a[r][i] / a[i][i];
                for (size_t c = i; c < kFigures; ++c) {
                    a[r][c] -= f * a[i][c];
                }
                b[r] -= f * b[i];
            }
        }
    }
    Vector x;
    for (size_t i = 0; i < kFigures; ++i) {
        x[i] = b[i] / a[i][i];
    }
    return x;
}

struct Sample {
    std::string name;
    Vector units;   // seam calls, bytes moved, messages
    double bus_ns;  // the hosted build's time without the model
    double exe_ns;
};

double predicted(const Sample& s, const Vector& figures) {
    double ns = s.bus_ns;
    for (size_t i = 0; i < kFigures; ++i) {
        ns += s.units[i] * figures[i];
    }
    return ns;
}

TEST(CoreTimeCalibration, TheModelsFiguresExplainTheDosBuildsTimes) {
    if (const std::string why = timing::unavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    std::vector<Sample> samples;
    for (const RunKind& kind : kCalibrationRuns) {
        const timing::BuildRun hosted = timing::run_build(kind, false);
        const timing::BuildRun exe = timing::run_build(kind, true);
        ASSERT_GT(hosted.cpu_calls, 0u) << kind.name << ": " << hosted.run.err;
        ASSERT_GT(exe.seconds, 0) << kind.name << ": " << exe.run.err;
        samples.push_back({kind.name,
                           {double(hosted.memory_calls), double(hosted.cpu_calls),
                            double(hosted.moved_bytes), double(hosted.messages)},
                           (hosted.seconds - hosted.core_seconds) * 1e9,
                           exe.seconds * 1e9});
    }
    std::array<Vector, kFigures> a{};
    Vector b{};
    for (const Sample& s : samples) {
        const double weight = 1 / (s.exe_ns * s.exe_ns);
        for (size_t i = 0; i < kFigures; ++i) {
            b[i] += weight * s.units[i] * (s.exe_ns - s.bus_ns);
            for (size_t j = 0; j < kFigures; ++j) {
                a[i][j] += weight * s.units[i] * s.units[j];
            }
        }
    }
    const Vector fitted = solve(a, b);
    const Vector model = {double(hosted::detail::kMemoryCallNs), double(hosted::detail::kCpuCallNs),
                          double(hosted::detail::kMovedByteNs), double(hosted::detail::kMessageNs)};
    std::cout << "fitted: " << fitted[0] << " ns a memory call, " << fitted[1] << " ns a CPU call, "
              << fitted[2] << " ns a byte moved, " << fitted[3]
              << " ns a message (the model: " << model[0] << ", " << model[1] << ", " << model[2]
              << ", " << model[3] << ")\n";
    for (const Sample& s : samples) {
        const double best = predicted(s, fitted);
        const double ours = predicted(s, model);
        std::cout << s.name << ": --exe " << s.exe_ns / 1e9 << " s, the fit " << best / 1e9
                  << " s, the model " << ours / 1e9 << " s\n";
        EXPECT_LT(std::fabs(best - s.exe_ns), 0.10 * s.exe_ns) << s.name << ": the fit";
        EXPECT_LT(std::fabs(ours - best), 0.03 * s.exe_ns) << s.name << ": the model's figures";
    }
}

}  // namespace
