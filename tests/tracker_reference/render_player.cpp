#include "renderings.h"

#if TRACKER_REFERENCE_HAS_PLAYER
#include <algorithm>

#include "tracker/module.h"
#include "tracker/player.h"
#endif

namespace tracker_reference {

#if TRACKER_REFERENCE_HAS_PLAYER

bool player_available() { return true; }

namespace {

struct Timeline {
    std::vector<RowStart>* rows;
    uint64_t limit;  // frames asked for: rows after them are not looked at
};

void on_row_start(void* context, uint64_t frame, int order, int row) {
    auto* timeline = static_cast<Timeline*>(context);
    if (frame >= timeline->limit) return;
    auto& rows = *timeline->rows;
    if (!rows.empty() && rows.back().order == order && rows.back().row == row) return;
    rows.push_back({chunk_of_frame(frame), order, row});
}

}  // namespace

bool render_with_player(const std::vector<uint8_t>& file, uint64_t frames, Rendering& out, std::string& error, int solo) {
    tracker::Module module;
    if (!tracker::read_any(file.data(), file.size(), module)) {
        error = "tracker::read_any refused the file";
        return false;
    }
    if (solo >= 0) {
        module.channel_muted.resize(static_cast<std::size_t>(module.channels), false);
        for (int channel = 0; channel < module.channels; ++channel) module.channel_muted[channel] = channel != solo;
    }
    tracker::Player player(module, kRate);
    Timeline timeline{&out.rows, frames};
    player.set_row_start_hook(on_row_start, &timeline);
    player.restart();
    out.mono.assign(frames, 0.0f);
    out.side.assign(frames, 0.0f);
    constexpr uint32_t kBlock = 1024;
    float sums[2 * kBlock];
    for (uint64_t done = 0; done < frames;) {
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kBlock, frames - done));
        std::fill(sums, sums + 2 * n, 0.0f);
        player.render(sums, n);
        for (uint32_t i = 0; i < n; ++i) {
            out.mono[done + i] = (sums[2 * i] + sums[2 * i + 1]) / 32768.0f;
            out.side[done + i] = (sums[2 * i] - sums[2 * i + 1]) / 32768.0f;
        }
        done += n;
    }
    // libopenmpt stops at the end of the last row; the player may need the next tick to see it.
    player.advance(kRate / 10);
    out.ended = player.position().finished;
    return true;
}

#else

bool player_available() { return false; }

bool render_with_player(const std::vector<uint8_t>&, uint64_t, Rendering&, std::string& error, int) {
    error = "this build has no tracker player (its sources are not in standins/engine/tracker/ yet)";
    return false;
}

#endif

}  // namespace tracker_reference
