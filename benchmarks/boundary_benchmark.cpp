// Cost of crossing the boundary: the conversions alone, and whole export calls on the stand-in
// engine (which journals every call, so these measure the library plus the stand-in).
#include <benchmark/benchmark.h>

#include "conversions.h"
#include "standin_control.h"
#include "vorn.h"

namespace {

void Conversions(benchmark::State& state) {
    double values[] = {2.9, -0.5, 1e300, __builtin_nan(""), 4294967295.0, 257};
    for (auto _ : state) {
        for (double v : values) {
            benchmark::DoNotOptimize(vorn::to_int(v));
            benchmark::DoNotOptimize(vorn::to_position(v));
            benchmark::DoNotOptimize(vorn::to_float(v));
            benchmark::DoNotOptimize(vorn::to_flag(v));
        }
    }
}
BENCHMARK(Conversions);

void LevelsCall(benchmark::State& state) {
    standin_control("reset");
    VORN_I_Init(0, 0, 0, 0, 0, 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(VORN_V_Levels(-1000, 0));
        standin_control("journal clear");
    }
    VORN_I_Close();
}
BENCHMARK(LevelsCall);

void DspQuery(benchmark::State& state) {
    standin_control("reset");
    VORN_I_Init(0, 0, 0, 0, 0, 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(VORN_FMOD_DSPState(4, -1));
        standin_control("journal clear");
    }
    VORN_I_Close();
}
BENCHMARK(DspQuery);

}  // namespace

BENCHMARK_MAIN();
