// Comparing decoded sound with an independent decoder's: exactly, within a few LSB, or (for
// MP3, where decoders differ in the delay they leave in front) after aligning the two.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace pcm_compare {

inline std::vector<int16_t> read_raw(const char* path) {
    std::vector<int16_t> values;
    if (std::FILE* file = std::fopen(path, "rb")) {
        uint8_t pair[2];
        while (std::fread(pair, 1, 2, file) == 2) values.push_back(static_cast<int16_t>(pair[0] | (pair[1] << 8)));
        std::fclose(file);
    }
    return values;
}

struct Match {
    long lag = 0;            // frames ours runs behind the reference
    double correlation = 0;  // over the frames both hold
    int max_difference = 0;  // LSB
    std::size_t compared = 0;  // values
};

// The reference against ours shifted by `lag` frames, over every value both hold (at most
// `limit` of them).
inline Match compare_at(const std::vector<int16_t>& ours, const std::vector<int16_t>& reference, int channels,
                        long lag, std::size_t limit = SIZE_MAX) {
    Match m;
    m.lag = lag;
    std::size_t offset = static_cast<std::size_t>(lag) * static_cast<std::size_t>(channels);
    if (offset >= ours.size()) return m;
    std::size_t n = std::min({ours.size() - offset, reference.size(), limit});
    double sum_ab = 0, sum_aa = 0, sum_bb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        double a = ours[offset + i], b = reference[i];
        sum_ab += a * b;
        sum_aa += a * a;
        sum_bb += b * b;
        int d = std::abs(static_cast<int>(ours[offset + i]) - reference[i]);
        if (d > m.max_difference) m.max_difference = d;
    }
    m.compared = n;
    m.correlation = sum_aa > 0 && sum_bb > 0 ? sum_ab / std::sqrt(sum_aa * sum_bb) : (sum_aa == sum_bb ? 1 : 0);
    return m;
}

// The lag in 0..max_lag frames where the two agree best (judged on their first 8192 values),
// and how they compare over everything at that lag.
inline Match best_alignment(const std::vector<int16_t>& ours, const std::vector<int16_t>& reference, int channels,
                            long max_lag) {
    Match best;
    best.correlation = -2;
    for (long lag = 0; lag <= max_lag; ++lag) {
        Match m = compare_at(ours, reference, channels, lag, 8192);
        if (m.compared > 0 && m.correlation > best.correlation) best = m;
    }
    return compare_at(ours, reference, channels, best.lag);
}

}  // namespace pcm_compare
