// Plays a tracker module: the sequencer (speed, tempo, orders, jumps, breaks, loops, delays),
// each format's effects, instruments with envelopes and new-note actions, and the voices,
// mixed with linear interpolation. Everything is allocated when the player is made: render()
// and advance() never allocate, lock or touch a file, so a device thread may call them.
//
// One thread drives a player (render/advance and the setters between them); position() may be
// read from another thread while it runs (its fields are published atomically each tick).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "tracker/module.h"

namespace tracker {

struct Position {
    int order = 0;
    int row = 0;
    int pattern = 0;
    int speed = 0;     // ticks per row
    int tempo = 0;     // BPM
    bool finished = false;  // played to its end without looping: render gives silence
};

// Called at the start of every row the song plays (tests draw the timeline from it), on the
// thread that renders, with the frames rendered since restart() before the row's first tick.
using RowStartHook = void (*)(void* context, uint64_t frame, int order, int row);

class Player {
public:
    Player(const Module& module, int rate);  // the module must outlive the player
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // From the start: order 0, row 0, the song's speed, tempo, global volume and panning.
    void restart();
    // Adds the next `frames` stereo frames of the song into `sums` (interleaved left/right, on
    // the 16-bit scale), each voice panned by the engine's square-root law. A finished song
    // adds nothing.
    void render(float* sums, uint32_t frames);
    // Moves the song on by `frames` without mixing: the same rows at the same frames as render.
    void advance(uint32_t frames);

    Position position() const;
    uint64_t frames_played() const;  // since restart(), at the master speed's pace

    // Each takes effect from the next tick.
    void set_looping(bool looping);        // at the end, back to the restart order
    void jump_to_order(int order);         // clamped to the song's orders; row 0
    void set_master_volume(int volume);    // 0..256 (256: as the song has it)
    void set_speed_factor(double factor);  // tick length divided by it; 0 or less holds still
    void set_pan_separation(double separation);  // 0 mono .. 1 the song's panning
    // At most `voices` voices sound at once (new-note actions make more; the quietest go
    // first), and none quieter than `min_volume` (0..256) of full; <= 0 for no limit.
    void optimise_channels(int voices, int min_volume);

    void set_row_start_hook(RowStartHook hook, void* context);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tracker
