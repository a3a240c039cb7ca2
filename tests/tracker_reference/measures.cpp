#include "measures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>

namespace tracker_reference {

namespace {

std::string describe(const RowStart* row) {
    if (row == nullptr) return "no row";
    char text[64];
    std::snprintf(text, sizeof text, "order %d row %d", row->order, row->row);
    return text;
}

double pearson(const std::vector<double>& a, const std::vector<double>& b) {
    std::size_t n = std::min(a.size(), b.size());
    if (n == 0) return 0.0;
    double mean_a = 0, mean_b = 0;
    for (std::size_t i = 0; i < n; ++i) mean_a += a[i], mean_b += b[i];
    mean_a /= static_cast<double>(n);
    mean_b /= static_cast<double>(n);
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        double da = a[i] - mean_a, db = b[i] - mean_b;
        ab += da * db, aa += da * da, bb += db * db;
    }
    if (aa == 0 && bb == 0) return 1.0;  // both flat: nothing tells them apart
    if (aa == 0 || bb == 0) return 0.0;
    return ab / std::sqrt(aa * bb);
}

void fft(std::vector<std::complex<double>>& x) {
    const std::size_t n = x.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(x[i], x[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2.0 * M_PI / static_cast<double>(len);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> w(1.0);
            for (std::size_t k = 0; k < len / 2; ++k) {
                auto u = x[i + k], v = x[i + k + len / 2] * w;
                x[i + k] = u + v;
                x[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
}

constexpr double kSteadySpread = 0.05;  // standard deviation / mean of an envelope held steady

constexpr std::size_t kFftSize = 8192;   // 5.4 Hz a bin: the lowest bands still get one
constexpr std::size_t kFramesPerSecond = 5;
constexpr int kBands = 64;
constexpr double kLowestHz = 50.0, kHighestHz = 16000.0;

// Band power of each whole second: the sum of the power of kFramesPerSecond Hann-windowed
// FFT frames spread over the second.
std::vector<std::array<double, kBands>> band_powers(const std::vector<float>& mono) {
    std::vector<std::array<double, kBands>> seconds;
    std::vector<double> window(kFftSize);
    for (std::size_t i = 0; i < kFftSize; ++i) window[i] = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / kFftSize);
    // Each FFT bin's band; a band too narrow for any bin takes the bin at its centre.
    std::vector<int> band_of_bin(kFftSize / 2, -1);
    std::array<std::size_t, kBands> centre_bin{};
    const double bin_hz = static_cast<double>(kRate) / kFftSize;
    for (int b = 0; b < kBands; ++b) {
        double lo = kLowestHz * std::pow(kHighestHz / kLowestHz, b / static_cast<double>(kBands));
        double hi = kLowestHz * std::pow(kHighestHz / kLowestHz, (b + 1) / static_cast<double>(kBands));
        centre_bin[b] = static_cast<std::size_t>(std::lround(std::sqrt(lo * hi) / bin_hz));
        for (std::size_t k = 0; k < kFftSize / 2; ++k) {
            double hz = static_cast<double>(k) * bin_hz;
            if (hz >= lo && hz < hi) band_of_bin[k] = b;
        }
    }
    std::array<bool, kBands> has_bins{};
    for (int b : band_of_bin)
        if (b >= 0) has_bins[b] = true;

    std::vector<std::complex<double>> x(kFftSize);
    std::vector<double> power(kFftSize / 2);
    for (std::size_t start = 0; start + kRate <= mono.size(); start += kRate) {
        std::fill(power.begin(), power.end(), 0.0);
        for (std::size_t f = 0; f < kFramesPerSecond; ++f) {
            std::size_t at = start + f * (kRate / kFramesPerSecond);
            for (std::size_t i = 0; i < kFftSize; ++i) x[i] = mono[at + i] * window[i];
            fft(x);
            for (std::size_t k = 0; k < kFftSize / 2; ++k) power[k] += std::norm(x[k]);
        }
        std::array<double, kBands> bands{};
        for (std::size_t k = 0; k < kFftSize / 2; ++k)
            if (band_of_bin[k] >= 0) bands[band_of_bin[k]] += power[k];
        for (int b = 0; b < kBands; ++b)
            if (!has_bins[b]) bands[b] = power[centre_bin[b]];
        seconds.push_back(bands);
    }
    return seconds;
}

// In dB, no lower than 40 dB under the loudest cell of the same rendering: below that lie the
// resampler's images, the clicks of notes starting and rounding noise, which differ between two
// good players and would otherwise weigh as much as the music (README.md).
std::vector<double> decibels(const std::vector<std::array<double, kBands>>& seconds) {
    double loudest = 0;
    for (auto& s : seconds)
        for (double p : s) loudest = std::max(loudest, p);
    double floor = std::max(loudest * 1e-4, 1e-30);
    std::vector<double> out;
    out.reserve(seconds.size() * kBands);
    for (auto& s : seconds)
        for (double p : s) out.push_back(10.0 * std::log10(std::max(p, floor)));
    return out;
}

}  // namespace

TimelineResult compare_timelines(const Rendering& reference, const Rendering& candidate, uint64_t end_ms) {
    TimelineResult result;
    std::size_t i = 0;
    for (;; ++i) {
        const RowStart* want = i < reference.rows.size() && reference.rows[i].ms < end_ms ? &reference.rows[i] : nullptr;
        const RowStart* got = i < candidate.rows.size() && candidate.rows[i].ms < end_ms ? &candidate.rows[i] : nullptr;
        if (want == nullptr && got == nullptr) break;
        if (want && got && want->ms == got->ms && want->order == got->order && want->row == got->row) continue;
        result.same = false;
        uint64_t ms = want && got ? std::min(want->ms, got->ms) : (want ? want->ms : got->ms);
        char text[200];
        std::snprintf(text, sizeof text, "at %llu ms: expected %s at %s ms, got %s at %s ms", static_cast<unsigned long long>(ms),
                      describe(want).c_str(), want ? std::to_string(want->ms).c_str() : "-", describe(got).c_str(),
                      got ? std::to_string(got->ms).c_str() : "-");
        result.first_difference = text;
        break;
    }
    result.rows_compared = i;
    return result;
}

std::vector<double> rms_envelope(const std::vector<float>& mono) {
    constexpr std::size_t kWindow = kRate / 10;
    std::vector<double> out;
    for (std::size_t start = 0; start + kWindow <= mono.size(); start += kWindow) {
        double sum = 0;
        for (std::size_t i = start; i < start + kWindow; ++i) sum += static_cast<double>(mono[i]) * mono[i];
        out.push_back(std::sqrt(sum / kWindow));
    }
    return out;
}

std::vector<double> power_envelope(const std::vector<float>& mono, const std::vector<float>& side) {
    auto sum = rms_envelope(mono), difference = rms_envelope(side);
    for (std::size_t i = 0; i < sum.size() && i < difference.size(); ++i)
        sum[i] = std::sqrt((sum[i] * sum[i] + difference[i] * difference[i]) / 2);
    return sum;
}

double envelope_correlation(const std::vector<double>& reference, const std::vector<double>& candidate) {
    auto a = reference, b = candidate;
    std::size_t n = std::min(a.size(), b.size());
    a.resize(n), b.resize(n);
    double mean_a = 0, mean_b = 0, spread = 0;
    for (std::size_t i = 0; i < n; ++i) mean_a += a[i], mean_b += b[i];
    if (n) mean_a /= static_cast<double>(n), mean_b /= static_cast<double>(n);
    for (double v : a) spread += (v - mean_a) * (v - mean_a);
    if (n) spread = std::sqrt(spread / static_cast<double>(n));
    // A steady level (a held tone) leaves only the windows' ripple to correlate, which is noise
    // on both sides: there the level of every window must follow the reference's instead, to
    // within 1 - the score, the overall level taken out.
    if (spread >= kSteadySpread * mean_a) return pearson(a, b);
    if (mean_a == 0) return mean_b == 0 ? 1.0 : 0.0;
    if (mean_b == 0) return 0.0;
    double worst = 0;
    for (std::size_t i = 0; i < n; ++i) worst = std::max(worst, std::abs(a[i] / mean_a - b[i] / mean_b));
    return std::max(0.0, 1.0 - worst);
}

double spectrum_correlation(const std::vector<float>& reference, const std::vector<float>& candidate) {
    std::size_t n = std::min(reference.size(), candidate.size());
    std::vector<float> a(reference.begin(), reference.begin() + static_cast<std::ptrdiff_t>(n));
    std::vector<float> b(candidate.begin(), candidate.begin() + static_cast<std::ptrdiff_t>(n));
    return pearson(decibels(band_powers(a)), decibels(band_powers(b)));
}

}  // namespace tracker_reference
