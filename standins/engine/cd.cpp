// CD audio: drives by letter, each perhaps holding a disc of tracks with lengths. Drive value 0
// is the default drive, D:, which starts with a disc of six tracks; E: starts empty; no other
// drive exists until a test inserts a disc into it (`cd none` takes every drive away, as on a
// machine without one). Like the real engine's, every CD call fails until the engine is started. A playing track's time moves on the
// virtual clock; at its end the play mode decides (0 continuous: the next track, stopping
// after the last; 1 once: stop; 2 looped: the track again; 3 random: another track).
#include <cctype>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine.h"

namespace standin {
namespace {

constexpr char kDefaultDrive = 'D';

struct Drive {
    std::vector<int> tracks;  // lengths in ms; empty: no disc
    bool disc = false;
    int track = 0;            // 1-based; 0 before anything played
    double time_ms = 0;
    bool playing = false;
    bool paused = false;
    int volume = 255;
    int mode = 0;
    uint32_t random = 12345;
};

std::map<char, Drive> drives;

void reset() {
    drives.clear();
    Drive d;
    d.disc = true;
    d.tracks = {180000, 240000, 150000, 300000, 200000, 250000};
    drives[kDefaultDrive] = d;
    drives['E'] = Drive{};
}

// The drive a call addresses; none before start-up.
Drive* find_drive(char drive) {
    if (!settings.started) return nullptr;
    // Letters in either case name the same drive.
    char letter = drive == 0 ? kDefaultDrive : static_cast<char>(std::toupper(static_cast<unsigned char>(drive)));
    auto found = drives.find(letter);
    return found == drives.end() ? nullptr : &found->second;
}

int track_count(const Drive& d) { return static_cast<int>(d.tracks.size()); }

void tick(uint32_t ms) {
    for (auto& [letter, d] : drives) {
        if (!d.playing || d.paused) continue;
        d.time_ms += ms;
        int length = d.tracks[d.track - 1];
        if (d.time_ms < length) continue;
        d.time_ms = 0;
        if (d.mode == 1) {
            d.playing = false;
        } else if (d.mode == 2) {
            // the same track again
        } else if (d.mode == 3) {
            d.random = d.random * 1103515245u + 12345u;
            d.track = 1 + static_cast<int>((d.random >> 16) % static_cast<uint32_t>(track_count(d)));
        } else if (d.track < track_count(d)) {
            ++d.track;
        } else {
            d.playing = false;
        }
    }
}

bool control(const Words& words, std::string& answer) {
    // cd none: the machine has no CD drive (until a disc is inserted somewhere)
    if (words.size() == 2 && words[0] == "cd" && words[1] == "none") {
        drives.clear();
        return true;
    }
    if (words[0] != "cd" || words.size() < 3) return false;
    char letter = words[2] == "0" ? kDefaultDrive
                                  : static_cast<char>(std::toupper(static_cast<unsigned char>(words[2][0])));
    // cd insert DRIVE MS,MS,...: put a disc of tracks of those lengths into a drive (made if need be)
    if (words[1] == "insert" && words.size() == 4) {
        Drive& d = drives[letter];
        d = Drive{};
        d.disc = true;
        std::istringstream in(words[3]);
        std::string length;
        while (std::getline(in, length, ',')) d.tracks.push_back(std::stoi(length));
        if (d.tracks.empty()) d.disc = false;
        return true;
    }
    auto found = drives.find(letter);
    Drive* d = found == drives.end() ? nullptr : &found->second;
    if (!d) {
        answer = "error: no drive " + words[2];
        return true;
    }
    // cd remove DRIVE: take the disc out (playback stops)
    if (words[1] == "remove" && words.size() == 3) {
        *d = Drive{};
    } else if (words[1] == "state" && words.size() == 3) {
        // cd state DRIVE: what the drive does, for tests
        std::ostringstream out;
        out << "disc " << d->disc << " track " << d->track << " time " << static_cast<long long>(d->time_ms)
            << " playing " << d->playing << " paused " << d->paused << " volume " << d->volume << " mode " << d->mode;
        answer = out.str();
    } else {
        answer = "error: cd insert DRIVE MS,MS,... | cd remove DRIVE | cd state DRIVE | cd none";
    }
    return true;
}

// The engine starts as a freshly loaded DLL does.
const bool kInitialised = (reset(), true);

const AreaRegistration kArea({"cd", tick, nullptr, reset, control});

}  // namespace
}  // namespace standin

using namespace standin;

extern "C" {

fmod_i8 FMOD_CALL FSOUND_CD_Play(char drive, int track) {
    STANDIN_ENTER(fmod_i8{0}, drive, track);
    Drive* d = find_drive(drive);
    if (!d || !d->disc || track < 1 || track > track_count(*d)) return 0;
    d->track = track;
    d->time_ms = 0;
    d->playing = true;
    d->paused = false;
    return 1;
}

void FMOD_CALL FSOUND_CD_SetPlayMode(char drive, fmod_i8 mode) {
    STANDIN_ENTER_VOID(drive, mode);
    Drive* d = find_drive(drive);
    if (d && mode >= 0 && mode <= 3) d->mode = mode;
}

fmod_i8 FMOD_CALL FSOUND_CD_Stop(char drive) {
    STANDIN_ENTER(fmod_i8{0}, drive);
    Drive* d = find_drive(drive);
    if (!d) return 0;
    d->playing = false;
    d->paused = false;
    d->time_ms = 0;
    return 1;
}

fmod_i8 FMOD_CALL FSOUND_CD_SetPaused(char drive, fmod_i8 paused) {
    STANDIN_ENTER(fmod_i8{0}, drive, paused);
    Drive* d = find_drive(drive);
    if (!d || !d->playing) return 0;
    d->paused = paused != 0;
    return 1;
}

fmod_i8 FMOD_CALL FSOUND_CD_SetVolume(char drive, int volume) {
    STANDIN_ENTER(fmod_i8{0}, drive, volume);
    Drive* d = find_drive(drive);
    if (!d || volume < 0 || volume > 255) return 0;
    d->volume = volume;
    return 1;
}

fmod_i8 FMOD_CALL FSOUND_CD_SetTrackTime(char drive, unsigned int ms) {
    STANDIN_ENTER(fmod_i8{0}, drive, ms);
    Drive* d = find_drive(drive);
    if (!d || !d->playing || ms >= static_cast<unsigned int>(d->tracks[d->track - 1])) return 0;
    d->time_ms = ms;
    return 1;
}

fmod_i8 FMOD_CALL FSOUND_CD_Eject(char drive) {
    STANDIN_ENTER(fmod_i8{0}, drive);
    Drive* d = find_drive(drive);
    if (!d) return 0;
    *d = Drive{};  // the tray opens: the disc is out
    return 1;
}

fmod_i8 FMOD_CALL FSOUND_CD_GetPaused(char drive) {
    STANDIN_ENTER(fmod_i8{0}, drive);
    Drive* d = find_drive(drive);
    return d && d->paused ? 1 : 0;
}

int FMOD_CALL FSOUND_CD_GetTrack(char drive) {
    STANDIN_ENTER(0, drive);
    Drive* d = find_drive(drive);
    return d && d->disc ? d->track : 0;
}

int FMOD_CALL FSOUND_CD_GetNumTracks(char drive) {
    STANDIN_ENTER(0, drive);
    Drive* d = find_drive(drive);
    return d ? track_count(*d) : 0;
}

int FMOD_CALL FSOUND_CD_GetTrackLength(char drive, int track) {
    STANDIN_ENTER(0, drive, track);
    Drive* d = find_drive(drive);
    if (!d || track < 1 || track > track_count(*d)) return 0;
    return d->tracks[track - 1];
}

int FMOD_CALL FSOUND_CD_GetTrackTime(char drive) {
    STANDIN_ENTER(0, drive);
    Drive* d = find_drive(drive);
    return d && d->playing ? static_cast<int>(d->time_ms) : 0;
}

}  // extern "C"
