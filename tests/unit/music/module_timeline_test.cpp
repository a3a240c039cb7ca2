// Every effect fixture of the tracker (MOD, S3M, XM and IT) played by the engine on the virtual
// clock: at each 10 ms step the order and row FMUSIC reports are those of the row the song is in
// by the player's own timeline (the frames its rows start at, from a player of the test's own),
// and the song ends on the step that holds its last frame.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "fmod_api.h"
#include "tracker/module.h"
#include "tracker/player.h"
#include "wave_file.h"

namespace {

constexpr int kRate = 44100;
constexpr uint64_t kLongest = 30ull * kRate;  // fixtures play for seconds; a cap for any that loops

struct RowStart {
    uint64_t frame;
    int order, row;
};

struct Timeline {
    std::vector<RowStart> rows;
    uint64_t end = 0;  // the frame the song ends at; 0: it plays beyond kLongest
};

void note_row(void* context, uint64_t frame, int order, int row) {
    static_cast<Timeline*>(context)->rows.push_back({frame, order, row});
}

Timeline timeline_of(const tracker::Module& module) {
    Timeline timeline;
    tracker::Player player(module, kRate);
    player.set_row_start_hook(note_row, &timeline);
    while (player.frames_played() < kLongest && !player.position().finished) player.advance(kRate / 100);
    if (player.position().finished) timeline.end = player.frames_played();
    return timeline;
}

// The row a song is in once `frames` frames have been given: the last that starts at or before.
const RowStart* row_at(const Timeline& timeline, uint64_t frames) {
    const RowStart* found = nullptr;
    for (const RowStart& start : timeline.rows) {
        if (start.frame > frames) break;
        found = &start;
    }
    return found;
}

class ModuleTimeline : public EngineTest {};

TEST_F(ModuleTimeline, TheEngineReportsThePlayersRowsForEveryFixture) {
    ASSERT_EQ(FSOUND_Init(kRate, 32, 0), 1);
    std::map<std::string, int> compared;  // by extension
    for (const auto& entry : std::filesystem::directory_iterator(TRACKER_FIXTURES_DIR)) {
        std::string path = entry.path().string();
        std::string extension = entry.path().extension().string();
        if (extension != ".mod" && extension != ".s3m" && extension != ".xm" && extension != ".it") continue;
        std::vector<uint8_t> bytes;
        tracker::Module module;
        ASSERT_TRUE(standin::read_whole_file(path.c_str(), bytes)) << path;
        ASSERT_TRUE(tracker::read_any(bytes.data(), bytes.size(), module)) << path;
        if (module.orders.empty()) continue;  // the engine plays such a song its own way
        Timeline timeline = timeline_of(module);

        FMUSIC_MODULE* song = FMUSIC_LoadSong(path.c_str());
        ASSERT_NE(song, nullptr) << path;
        ASSERT_EQ(FMUSIC_PlaySong(song), 1) << path;
        uint64_t last = timeline.end ? timeline.end + kRate / 100 : kLongest;
        bool agreed = true;
        for (uint64_t step = 1; agreed && step * kRate / 100 <= last; ++step) {
            engine("advance 10");
            uint64_t frames = step * kRate / 100;
            bool ended = timeline.end && frames >= timeline.end;
            const RowStart* row = row_at(timeline, frames);
            agreed = FMUSIC_IsPlaying(song) == (ended ? 0 : 1) && row != nullptr && FMUSIC_GetOrder(song) == row->order &&
                     FMUSIC_GetRow(song) == row->row && FMUSIC_GetTime(song) == static_cast<int>(step * 10);
            EXPECT_TRUE(agreed) << path << " at " << step * 10 << " ms: playing " << int{FMUSIC_IsPlaying(song)}
                                << " order " << FMUSIC_GetOrder(song) << " row " << FMUSIC_GetRow(song) << " time "
                                << FMUSIC_GetTime(song) << ", the player: "
                                << (row ? "order " + std::to_string(row->order) + " row " + std::to_string(row->row) : "none")
                                << (ended ? ", ended" : "");
            if (ended) break;
        }
        FMUSIC_FreeSong(song);
        ++compared[extension];
    }
    for (const char* extension : {".mod", ".s3m", ".xm", ".it"}) EXPECT_GT(compared[extension], 0) << extension;
    FSOUND_Close();
}

}  // namespace
