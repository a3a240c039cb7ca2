// The sample-load mode selector shared by the effect slots and the recording sample.
#pragma once

#include <optional>

#include "conversions.h"

namespace vorn {

// 0 the engine's defaults, 1 2-D hardware, 2 3-D hardware, 3 and 4 the same with effects
// allowed; any other selector (compared exactly) loads nothing.
inline std::optional<unsigned int> sample_load_mode(double selector) {
    static constexpr struct { double selector; unsigned int mode; } kModes[] = {
        {0, 0x0}, {1, 0x80000}, {2, 0x1000}, {3, 0x180000}, {4, 0x101000},
    };
    for (const auto& row : kModes) {
        if (is(selector, row.selector)) return row.mode;
    }
    return std::nullopt;
}

// The loop selector of a channel: 0 off, 1 forward, 2 back and forth; others set nothing.
inline std::optional<unsigned int> channel_loop_mode(double selector) {
    if (is(selector, 0)) return 1u;
    if (is(selector, 1)) return 2u;
    if (is(selector, 2)) return 4u;
    return std::nullopt;
}

}  // namespace vorn
