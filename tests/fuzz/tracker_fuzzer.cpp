// The tracker's module readers on arbitrary bytes. Whatever a reader accepts is walked whole:
// every cell of every pattern, every sample frame, every envelope point, so that the sanitizers
// see a model that promises more than it holds. A module that breaks the model's own promises
// (cells for every row and channel, loops inside their samples, notes naming samples that exist)
// aborts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tracker/module.h"

namespace {

void require(bool holds) {
    if (!holds) std::abort();
}

// What the player would read, summed so that nothing is optimised away.
uint64_t walk(const tracker::Module& m) {
    uint64_t sum = 0;
    require(m.channels >= 1 && m.channel_pan.size() == static_cast<std::size_t>(m.channels));
    for (const tracker::Pattern& p : m.patterns) {
        require(p.rows >= 1 && p.cells.size() == static_cast<std::size_t>(p.rows) * static_cast<std::size_t>(m.channels));
        for (int row = 0; row < p.rows; ++row) {
            for (int c = 0; c < m.channels; ++c) {
                const tracker::Cell& cell = p.at(row, c, m.channels);
                sum += cell.note + cell.instrument + cell.volume_value + cell.effect + cell.param +
                       static_cast<unsigned>(cell.volume_command);
            }
        }
    }
    for (const tracker::Sample& s : m.samples) {
        for (int16_t frame : s.frames) sum += static_cast<uint16_t>(frame);
        if (s.loop != tracker::LoopType::None) require(s.loop_start < s.loop_end && s.loop_end <= s.frames.size());
        if (s.sustain_loop != tracker::LoopType::None) require(s.sustain_start < s.sustain_end && s.sustain_end <= s.frames.size());
    }
    for (const tracker::Instrument& in : m.instruments) {
        for (uint8_t sample : in.sample_of_note) require(sample <= m.samples.size());
        for (const tracker::Envelope* e : {&in.volume, &in.panning, &in.pitch}) {
            for (const tracker::Envelope::Point& point : e->points) sum += point.tick + static_cast<uint8_t>(point.value);
            if (e->points.empty()) continue;
            require(e->loop_start < e->points.size() && e->loop_end < e->points.size());
            require(e->sustain_start < e->points.size() && e->sustain_end < e->points.size());
        }
    }
    require(m.restart >= 0 && (m.orders.empty() || m.restart < static_cast<int>(m.orders.size())));
    return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    tracker::Module module;
    if (tracker::read_any(data, size, module)) {
        volatile uint64_t sum = walk(module);
        (void)sum;
    }
    return 0;
}
