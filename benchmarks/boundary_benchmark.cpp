// Cost of crossing the boundary, in wall-clock time: the conversions alone, a few whole export
// calls, and each export of boundary_pairs.h beside the direct engine calls it wraps
// ("NAME/export", "NAME/direct"). The stand-in's journal is off unless VORN_STANDIN_JOURNAL
// says otherwise, so the engine's share stays small.
#include <benchmark/benchmark.h>

#include "boundary_pairs.h"
#include "conversions.h"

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
    for (auto _ : state) benchmark::DoNotOptimize(VORN_V_Levels(-1000, 0));
}
BENCHMARK(LevelsCall);

void DspQuery(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(VORN_FMOD_DSPState(4, -1));
}
BENCHMARK(DspQuery);

void Side(benchmark::State& state, const pairs::Pair* pair, void (*call)()) {
    if (pair->setup) pair->setup();
    for (auto _ : state) call();
    if (pair->teardown) pair->teardown();
}

}  // namespace

int main(int argc, char** argv) {
    pairs::quiet_engine();
    if (!pairs::start()) {
        std::fprintf(stderr, "boundary_benchmark: the engine or the song did not start (FIXTURES?)\n");
        return 1;
    }
    for (const pairs::Pair& pair : pairs::kPairs) {
        auto* by_export = benchmark::RegisterBenchmark((std::string(pair.name) + "/export").c_str(), Side, &pair,
                                                       pair.by_export);
        auto* direct = benchmark::RegisterBenchmark((std::string(pair.name) + "/direct").c_str(), Side, &pair,
                                                    pair.direct);
        if (!pair.counted) {  // whole files: milliseconds each
            by_export->Unit(benchmark::kMillisecond);
            direct->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    pairs::stop();
    return 0;
}
