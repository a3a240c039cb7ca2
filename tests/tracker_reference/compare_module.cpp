// Plays a module with tracker::Player and with libopenmpt and compares the two: the timeline of
// row starts (identical up to libopenmpt's end), the 100 ms loudness envelope and the spectrum
// of each second (correlations of at least 0.95).
//
//   compare_module [--seconds N] [--known FILE] MODULE     one line; exit 0 pass, 1 fail,
//                                                          77 a listed known difference
//   compare_module --summary [--seconds N] [--known FILE] MODULE...   a table of them all
//   compare_module --self-check MODULE   libopenmpt against itself: the measures accept the
//                                        same song and another resampler, and notice a changed
//                                        tempo or pitch
//   compare_module --rows MODULE         both timelines side by side, to find where they part
//   compare_module --envelope MODULE     both 100 ms envelopes side by side
//   compare_module --wav PREFIX MODULE   both mono mixes as PREFIX-libopenmpt.wav, PREFIX-player.wav
//                                        (--stereo: left and right)
//   compare_module --channels MODULE     each channel heard alone in both: which one differs
//   (--solo CHANNEL with --rows, --envelope or --wav: that channel alone)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "measures.h"
#include "renderings.h"

using namespace tracker_reference;

namespace {

constexpr int kSkipped = 77;  // ctest's SKIP_RETURN_CODE for a listed known difference

struct Verdict {
    std::string name, format;
    double seconds = 0;
    TimelineResult timeline;
    double envelope = 0, spectrum = 0;
    std::string error;  // the module could not be played at all
    bool missing = false;  // not even its file: the corpus was not fetched
    bool reference_ended = false, candidate_ended = false;
    // Whether the player had finished where libopenmpt's song ended before the cap (told, not
    // judged: libopenmpt also ends a song that jumps back to a row it has played).
    bool end_same() const { return !reference_ended || candidate_ended; }
    bool passed() const { return error.empty() && timeline.same && envelope >= kThreshold && spectrum >= kThreshold; }
};

std::string base_name(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string extension(const std::string& name) {
    auto dot = name.find_last_of('.');
    return dot == std::string::npos ? "?" : name.substr(dot + 1);
}

// Module name -> why it is known to differ. Lines "name reason", '#' comments.
std::map<std::string, std::string> read_known(const std::string& path) {
    std::map<std::string, std::string> known;
    if (path.empty()) return known;
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot open " + path);
    for (std::string line; std::getline(in, line);) {
        auto start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        std::istringstream fields(line.substr(start));
        std::string name, reason;
        fields >> name;
        std::getline(fields >> std::ws, reason);
        known[name] = reason;
    }
    return known;
}

Verdict measure(const Rendering& reference, const Rendering& candidate, uint64_t frames, bool candidate_is_player) {
    Verdict v;
    v.seconds = static_cast<double>(frames) / kRate;
    v.timeline = compare_timelines(reference, candidate, chunk_of_frame(frames));
    v.reference_ended = reference.ended;
    v.candidate_ended = candidate.ended;
    // libopenmpt's panning keeps left + right, the player's (square-root) keeps the power of
    // both sides: each level is taken in the figure its own pan law holds, so that a voice's pan
    // alone moves neither (README.md).
    v.envelope = envelope_correlation(rms_envelope(reference.mono), candidate_is_player ? power_envelope(candidate.mono, candidate.side)
                                                                                        : rms_envelope(candidate.mono));
    v.spectrum = spectrum_correlation(reference.mono, candidate.mono);
    return v;
}

Verdict compare_file(const std::string& path, double max_seconds) {
    Verdict v;
    std::vector<uint8_t> file;
    try {
        file = read_file(path);
    } catch (const std::exception& e) {
        v.error = e.what();
        v.missing = true;
    }
    try {
        if (!v.missing) {
            Rendering reference = render_with_libopenmpt(file, static_cast<uint64_t>(max_seconds * kRate));
            uint64_t frames = reference.mono.size();
            Rendering ours;
            std::string error;
            if (render_with_player(file, frames, ours, error)) v = measure(reference, ours, frames, true);
            else v.error = error;
        }
    } catch (const std::exception& e) {
        v.error = e.what();
    }
    v.name = base_name(path);
    v.format = extension(v.name);
    return v;
}

std::string line_of(const Verdict& v) {
    char text[512];
    if (!v.error.empty()) {
        std::snprintf(text, sizeof text, "%-22s %-4s FAIL: %s", v.name.c_str(), v.format.c_str(), v.error.c_str());
        return text;
    }
    std::snprintf(text, sizeof text, "%-22s %-4s %6.1f s  rows %5zu %-4s  envelope %.4f  spectrum %.4f  %s%s%s%s", v.name.c_str(),
                  v.format.c_str(), v.seconds, v.timeline.rows_compared, v.timeline.same ? "same" : "DIFF", v.envelope,
                  v.spectrum, v.passed() ? "ok" : "FAIL", v.timeline.same ? "" : "  timeline ",
                  v.timeline.first_difference.c_str(), v.end_same() ? "" : "  end: libopenmpt's song ended, the player plays on");
    return text;
}

int self_check(const std::string& path, double max_seconds) {
    auto file = read_file(path);
    auto frames = static_cast<uint64_t>(max_seconds * kRate);
    Rendering reference = render_with_libopenmpt(file, frames);
    frames = reference.mono.size();
    struct Case {
        const char* what;
        ReferenceOptions options;
        bool timeline_same, sound_passes;
    };
    ReferenceOptions faster, higher, sinc;
    faster.tempo_factor = 1.02;
    higher.pitch_factor = 1.0595;  // a semitone
    sinc.interpolation_taps = 8;
    const Case cases[] = {
        {"itself", {}, true, true},
        {"8-tap resampler", sinc, true, true},
        {"tempo +2%", faster, false, false},
        {"pitch +1 semitone", higher, true, false},
    };
    int failures = 0;
    for (const Case& c : cases) {
        Rendering other = render_with_libopenmpt(file, frames, c.options);
        other.mono.resize(frames, 0.0f);
        other.side.resize(frames, 0.0f);
        Verdict v = measure(reference, other, frames, false);
        bool sound = v.envelope >= kThreshold && v.spectrum >= kThreshold;
        bool as_expected = v.timeline.same == c.timeline_same && sound == c.sound_passes;
        std::printf("%-18s timeline %-4s envelope %.4f spectrum %.4f  %s\n", c.what, v.timeline.same ? "same" : "DIFF",
                    v.envelope, v.spectrum, as_expected ? "as expected" : "NOT AS EXPECTED");
        if (!as_expected) ++failures;
    }
    return failures == 0 ? 0 : 1;
}

// A 16-bit WAV of a mix on the -1..1 scale: mono (halved: left + right may reach 2), or, given
// the side (left - right), stereo.
void write_wav(const std::string& path, const std::vector<float>& mono, const std::vector<float>* side = nullptr) {
    std::ofstream out(path, std::ios::binary);
    auto put = [&](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    auto put_sample = [&](float v) {
        put(static_cast<uint16_t>(static_cast<int16_t>(std::clamp(v, -1.0f, 1.0f) * 32767.0f)), 2);
    };
    const uint32_t channels = side != nullptr ? 2 : 1;
    uint32_t data = static_cast<uint32_t>(mono.size() * 2 * channels);
    out.write("RIFF", 4), put(36 + data, 4), out.write("WAVEfmt ", 8);
    put(16, 4), put(1, 2), put(channels, 2), put(kRate, 4), put(kRate * 2 * channels, 4), put(2 * channels, 2), put(16, 2);
    out.write("data", 4), put(data, 4);
    for (std::size_t i = 0; i < mono.size(); ++i) {
        if (side == nullptr) {
            put_sample(mono[i] * 0.5f);
        } else {
            const float s = i < side->size() ? (*side)[i] : 0.0f;
            put_sample((mono[i] + s) * 0.5f);
            put_sample((mono[i] - s) * 0.5f);
        }
    }
    if (!out) throw std::runtime_error("cannot write " + path);
}

// Both sides of one module, row by row or window by window, for looking into a difference.
int dump(const std::string& path, double max_seconds, bool rows, const std::string& wav_prefix, int solo, bool stereo) {
    auto file = read_file(path);
    ReferenceOptions options;
    options.solo = solo;
    Rendering reference = render_with_libopenmpt(file, static_cast<uint64_t>(max_seconds * kRate), options);
    Rendering ours;
    std::string error;
    if (!render_with_player(file, reference.mono.size(), ours, error, solo)) {
        std::fprintf(stderr, "compare_module: %s\n", error.c_str());
        return 1;
    }
    if (!wav_prefix.empty()) {
        write_wav(wav_prefix + "-libopenmpt.wav", reference.mono, stereo ? &reference.side : nullptr);
        write_wav(wav_prefix + "-player.wav", ours.mono, stereo ? &ours.side : nullptr);
    } else if (rows) {
        std::printf("%-24s %-24s\n", "libopenmpt ms order row", "player ms order row");
        std::size_t n = std::max(reference.rows.size(), ours.rows.size());
        for (std::size_t i = 0; i < n; ++i) {
            char a[64] = "", b[64] = "";
            if (i < reference.rows.size())
                std::snprintf(a, sizeof a, "%8llu %5d %3d", static_cast<unsigned long long>(reference.rows[i].ms),
                              reference.rows[i].order, reference.rows[i].row);
            if (i < ours.rows.size())
                std::snprintf(b, sizeof b, "%8llu %5d %3d", static_cast<unsigned long long>(ours.rows[i].ms), ours.rows[i].order,
                              ours.rows[i].row);
            bool same = i < reference.rows.size() && i < ours.rows.size() && reference.rows[i].ms == ours.rows[i].ms &&
                        reference.rows[i].order == ours.rows[i].order && reference.rows[i].row == ours.rows[i].row;
            std::printf("%-24s %-24s%s\n", a, b, same ? "" : "  <>");
        }
    } else {
        auto a = rms_envelope(reference.mono), b = power_envelope(ours.mono, ours.side);
        std::printf("%8s %12s %12s\n", "ms", "libopenmpt", "player");
        for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) std::printf("%8zu %12.5f %12.5f\n", i * 100, a[i], b[i]);
    }
    return 0;
}

// Each pattern channel alone (the others muted in both players, their effects still played).
int by_channel(const std::string& path, double max_seconds) {
    auto file = read_file(path);
    int channels = libopenmpt_channels(file);
    std::printf("%-8s %9s %9s %12s %12s\n", "channel", "envelope", "spectrum", "libopenmpt", "player");
    for (int channel = 0; channel < channels; ++channel) {
        ReferenceOptions options;
        options.solo = channel;
        Rendering reference = render_with_libopenmpt(file, static_cast<uint64_t>(max_seconds * kRate), options);
        Rendering ours;
        std::string error;
        if (!render_with_player(file, reference.mono.size(), ours, error, channel)) {
            std::fprintf(stderr, "compare_module: %s\n", error.c_str());
            return 1;
        }
        double level_reference = 0, level_ours = 0;  // RMS over the whole song
        for (float v : reference.mono) level_reference += static_cast<double>(v) * v;
        for (float v : ours.mono) level_ours += static_cast<double>(v) * v;
        auto n = static_cast<double>(std::max<std::size_t>(1, reference.mono.size()));
        Verdict v = measure(reference, ours, reference.mono.size(), true);
        std::printf("%-8d %9.4f %9.4f %12.5f %12.5f%s\n", channel, v.envelope, v.spectrum, std::sqrt(level_reference / n),
                    std::sqrt(level_ours / n), level_reference == 0 && level_ours == 0 ? "  (silent)" : "");
    }
    return 0;
}

int usage() {
    std::fprintf(stderr,
                 "usage: compare_module [--seconds N] [--known FILE] MODULE\n"
                 "       compare_module --summary [--seconds N] [--known FILE] MODULE...\n"
                 "       compare_module --self-check [--seconds N] MODULE\n"
                 "       compare_module --rows|--envelope|--wav PREFIX [--stereo] [--solo CHANNEL] [--seconds N] MODULE\n"
                 "       compare_module --channels [--seconds N] MODULE\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bool summary = false, check = false, rows = false, envelope = false, channels = false, stereo = false;
    double max_seconds = 180;
    std::string known_path, wav_prefix;
    int solo = -1;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--summary") summary = true;
        else if (arg == "--self-check") check = true;
        else if (arg == "--rows") rows = true;
        else if (arg == "--envelope") envelope = true;
        else if (arg == "--channels") channels = true;
        else if (arg == "--solo" && i + 1 < argc) solo = std::atoi(argv[++i]);
        else if (arg == "--wav" && i + 1 < argc) wav_prefix = argv[++i];
        else if (arg == "--stereo") stereo = true;
        else if (arg == "--seconds" && i + 1 < argc) max_seconds = std::atof(argv[++i]);
        else if (arg == "--known" && i + 1 < argc) known_path = argv[++i];
        else if (arg.rfind("--", 0) == 0) return usage();
        else files.push_back(arg);
    }
    if (files.empty() || max_seconds <= 0 || (!summary && files.size() != 1)) return usage();
    try {
        if (check) return self_check(files[0], max_seconds);
        if (channels) return by_channel(files[0], max_seconds);
        if (rows || envelope || !wav_prefix.empty()) return dump(files[0], max_seconds, rows, wav_prefix, solo, stereo);
        auto known = read_known(known_path);
        if (summary) {
            std::printf("%-22s %-4s %8s  %-10s %8s %8s  %s\n", "module", "fmt", "compared", "timeline", "envelope", "spectrum",
                        "result");
            int passed = 0, total = 0;
            for (const auto& path : files) {
                Verdict v = compare_file(path, max_seconds);
                ++total;
                if (v.passed()) ++passed;
                std::string result = v.passed() ? "ok" : (known.count(v.name) ? "known difference" : "FAIL");
                std::string timeline = !v.error.empty() ? "-" : v.timeline.same ? "same" : "differs";
                std::printf("%-22s %-4s %6.1f s  %-10s %8.4f %8.4f  %s\n", v.name.c_str(), v.format.c_str(), v.seconds,
                            timeline.c_str(), v.envelope, v.spectrum, result.c_str());
                if (!v.error.empty()) std::printf("    %s\n", v.error.c_str());
                else if (!v.timeline.same) std::printf("    timeline %s\n", v.timeline.first_difference.c_str());
                if (v.error.empty() && !v.end_same()) std::printf("    end: libopenmpt's song ended, the player plays on\n");
            }
            std::printf("%d of %d modules match\n", passed, total);
            return passed == total ? 0 : 1;
        }
        Verdict v = compare_file(files[0], max_seconds);
        std::printf("%s\n", line_of(v).c_str());
        if (v.passed()) {
            if (known.count(v.name))
                std::printf("note: %s matches now; take it out of the known differences\n", v.name.c_str());
            return 0;
        }
        auto listed = known.find(v.name);
        // A file that is not there (a failed fetch) is never excused by the list.
        if (listed != known.end() && !v.missing) {
            std::printf("known difference: %s\n", listed->second.c_str());
            return kSkipped;
        }
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "compare_module: %s\n", e.what());
        return 1;
    }
}
