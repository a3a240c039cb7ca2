// Instructions of each export and of the direct engine calls it wraps, counted by callgrind:
// run under `valgrind --tool=callgrind --instr-atstart=no`, each side of each pair is one dump,
// named "NAME|export" or "NAME|direct" and covering kCalls calls (benchmarks/ratio_table.py
// reads them). Outside valgrind it runs the same calls and counts nothing.
#include <valgrind/callgrind.h>

#include <cstdio>
#include <string>

#include "boundary_pairs.h"

namespace {

constexpr int kCalls = 1000;

void count(const pairs::Pair& pair, const char* side, void (*call)()) {
    const std::string dump = std::string(pair.name) + "|" + side;
    call();  // the first call may set something up that later calls find ready
    CALLGRIND_START_INSTRUMENTATION;
    CALLGRIND_ZERO_STATS;
    for (int i = 0; i < kCalls; ++i) call();
    CALLGRIND_DUMP_STATS_AT(dump.c_str());
    CALLGRIND_STOP_INSTRUMENTATION;
}

}  // namespace

int main() {
    pairs::quiet_engine();
    if (!pairs::start()) {
        std::fprintf(stderr, "boundary_count: the engine or the song did not start (FIXTURES?)\n");
        return 1;
    }
    for (const pairs::Pair& pair : pairs::kPairs) {
        if (!pair.counted) continue;
        if (pair.setup) pair.setup();
        count(pair, "export", pair.by_export);
        count(pair, "direct", pair.direct);
        if (pair.teardown) pair.teardown();
    }
    pairs::stop();
    std::printf("boundary_count: %d calls of each side of each pair\n", kCalls);
    return 0;
}
