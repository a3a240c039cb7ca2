// How close a rendering is to the reference: the row timeline, the loudness envelope and the
// spectrum (README.md says why these measures and thresholds).
#pragma once

#include <string>

#include "renderings.h"

namespace tracker_reference {

constexpr double kThreshold = 0.95;

struct TimelineResult {
    bool same = true;
    std::size_t rows_compared = 0;
    std::string first_difference;  // "at 1234 ms: expected order 3 row 12, got order 3 row 11"
};

// Every row start of `reference`, in order, against `candidate`'s (rows at or after `end_ms`
// are not compared: that is where the reference stopped or the cap is).
TimelineResult compare_timelines(const Rendering& reference, const Rendering& candidate, uint64_t end_ms);

// The RMS of each whole 100 ms window.
std::vector<double> rms_envelope(const std::vector<float>& mono);
// The same of both sides together: sqrt(RMS(left)^2 + RMS(right)^2), from mono and side.
std::vector<double> power_envelope(const std::vector<float>& mono, const std::vector<float>& side);

// Pearson correlation of two envelopes (100 ms windows). When the reference's
// envelope is steady (its spread under 5 % of its mean), 1 - the largest difference between
// the two envelopes, each divided by its mean.
double envelope_correlation(const std::vector<double>& reference, const std::vector<double>& candidate);

// Pearson correlation over every (second, band) cell of a 64-band log-spaced spectrum in dB.
double spectrum_correlation(const std::vector<float>& reference, const std::vector<float>& candidate);

}  // namespace tracker_reference
