// One module played by libopenmpt and by tracker::Player under the same conditions, each
// reduced to what the comparison looks at: the row timeline and a mono mix.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tracker_reference {

constexpr int kRate = 44100;

// The frame where millisecond chunk k starts (chunks of 44 or 45 frames at 44100 Hz).
inline uint64_t chunk_start(uint64_t chunk) { return chunk * kRate / 1000; }
// The chunk that holds `frame`.
inline uint64_t chunk_of_frame(uint64_t frame) {
    uint64_t chunk = frame * 1000 / kRate;
    while (chunk_start(chunk + 1) <= frame) ++chunk;
    while (chunk > 0 && chunk_start(chunk) > frame) --chunk;
    return chunk;
}

struct RowStart {
    uint64_t ms = 0;  // the chunk the row is first seen in
    int order = 0;
    int row = 0;
};

struct Rendering {
    std::vector<RowStart> rows;  // a row that shows the same (order,row) as the one before is left out
    std::vector<float> mono;     // left + right, on the -1..1 scale
    std::vector<float> side;     // left - right
    bool ended = false;          // the song came to its end within the frames asked for (the
                                 // player: within 100 ms after them)
};

std::vector<uint8_t> read_file(const std::string& path);

// libopenmpt's settings for the comparison: no repeat, linear interpolation, no volume ramping,
// full stereo separation, the Amiga resampler off. `tempo_factor` and `pitch_factor` are only
// for checking that the measures notice a difference (1 otherwise).
struct ReferenceOptions {
    double tempo_factor = 1.0;
    double pitch_factor = 1.0;
    int interpolation_taps = 2;
    int solo = -1;  // >= 0: only that channel is heard (the others muted, their effects kept)
};

// Played in 1 ms chunks until the song ends or `max_frames`.
Rendering render_with_libopenmpt(const std::vector<uint8_t>& file, uint64_t max_frames,
                                 const ReferenceOptions& options = {});

// Played by tracker::Player for exactly `frames` frames. False (with `error`) when the module
// cannot be read or the player is not part of this build.
bool render_with_player(const std::vector<uint8_t>& file, uint64_t frames, Rendering& out, std::string& error,
                        int solo = -1);

// The pattern channels of the module as libopenmpt reads it.
int libopenmpt_channels(const std::vector<uint8_t>& file);

// Whether this build has the player (it is linked only once the readers and player exist).
bool player_available();

}  // namespace tracker_reference
