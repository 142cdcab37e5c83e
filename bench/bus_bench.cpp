// Emulated bus accesses per second on the two hot paths of a flash run: a
// load from the flash window and a read of port 0x61 (the delay's refresh
// toggle), each through the seam as the system makes it.
#include <benchmark/benchmark.h>

#include "support/sim_pc.h"
#include "zelkov/machine.h"
#include "zelkov/platform.h"

namespace {

constexpr WORD kAccessesPerIteration = 4096;

// Inside the bracket, so that every load reaches the chip.
void BM_WindowRead(benchmark::State& state) {
    SimPC pc;  // the Quarl board and its Am29F040
    pc.run([] { CheckMCType(FALSE); });
    disable_shadowing();
    for (auto _ : state) {
        for (WORD i = 0; i < kAccessesPerIteration; i++)
            benchmark::DoNotOptimize(plat_peekb(MakeLhp(0xE000, i)));
    }
    enable_shadowing();
    state.SetItemsProcessed(state.iterations() * kAccessesPerIteration);
}
BENCHMARK(BM_WindowRead);

void BM_Port61Read(benchmark::State& state) {
    SimPC pc;  // the Quarl board and its Am29F040
    for (auto _ : state) {
        for (WORD i = 0; i < kAccessesPerIteration; i++)
            benchmark::DoNotOptimize(plat_inp(0x61));
    }
    state.SetItemsProcessed(state.iterations() * kAccessesPerIteration);
}
BENCHMARK(BM_Port61Read);

}  // namespace
