// A playing tracker module as the mixer takes it: its player and what the engine's thread asks
// of it. One thread drives the player at a time: the mixer's while the voice is attached to the
// mixer (attach_module_voice, mixer/mixer.h), else the engine's own. The engine's thread never
// calls the player while the voice is attached: it leaves its requests in atomics, which the
// driving thread applies before it moves the song on. Position reads are the player's
// (published atomically), from any thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "tracker/player.h"

namespace standin {

class ModuleVoice {
public:
    ModuleVoice(const tracker::Module& module, int rate) : player_(module, rate), rate_(rate) {}
    ModuleVoice(const ModuleVoice&) = delete;
    ModuleVoice& operator=(const ModuleVoice&) = delete;

    int rate() const { return rate_; }
    // The player's position; a song that has ended stays on the last row it played.
    tracker::Position position() const { return player_.position(); }

    // ---- the engine's thread, at any time --------------------------------------------------

    // An order of the song (0 .. orders - 1, the caller clamps), taken at the next move; a
    // later request replaces one not taken yet.
    void request_jump(int order) { jump_.store(order, std::memory_order_release); }
    void cancel_jump() { jump_.store(kNoJump, std::memory_order_release); }
    void set_looping(bool looping) { set(looping_, looping); }
    void set_master_volume(int volume) { set(master_volume_, volume); }    // 0..256
    void set_speed_factor(float factor) { set(speed_factor_, factor); }    // <= 0 holds still
    void set_pan_separation(float separation) { set(pan_separation_, separation); }  // 0..1
    void set_optimise(int voices, int min_volume) {
        optimise_voices_.store(voices, std::memory_order_relaxed);
        set(optimise_min_volume_, min_volume);
    }
    // Paused: not moved at all. Unheard (the music unit off): moved on without mixing.
    void set_paused(bool paused) { paused_.store(paused, std::memory_order_release); }
    void set_heard(bool heard) { heard_.store(heard, std::memory_order_release); }

    // ---- the engine's thread, only while no other thread drives the voice -------------------

    // From the song's start, with no jump waiting; the settings are applied again at the next move.
    // `lead_in` frames of silence come first (the song starts that much later in the mix).
    void restart(uint32_t lead_in = 0) {
        player_.restart();
        cancel_jump();
        applied_serial_ = 0;
        ahead_ = false;
        lead_in_ = lead_in;
    }

    // ---- the driving thread ---------------------------------------------------------------

    // Applies what was asked, then moves the song on by `frames`: mixed into `sums` (stereo
    // interleaved, 16-bit scale) when given and the song is heard, else without mixing. A
    // paused song stays where it is. Real-time safe, as the player is.
    //
    // The player runs one frame ahead of what it has given: it starts a tick when it renders
    // the tick's first frame, so this way its position is the row the next frame given belongs
    // to (a row shows from its first frame on, the song's end at its last frame's end). A jump
    // drops the frame rendered ahead, so that the order asked starts on the next frame given.
    void play(float* sums, uint32_t frames) {
        if (lead_in_ > 0) {
            uint32_t waited = frames < lead_in_ ? frames : lead_in_;
            lead_in_ -= waited;
            frames -= waited;
            if (sums) sums += 2 * static_cast<std::size_t>(waited);
        }
        if (frames == 0 || paused_.load(std::memory_order_acquire)) return;
        if (apply_requests()) ahead_ = false;
        bool mix = sums != nullptr && heard_.load(std::memory_order_acquire);
        if (ahead_) {
            if (mix) {
                sums[0] += ahead_frame_[0];
                sums[1] += ahead_frame_[1];
                sums += 2;
            }
            --frames;
        }
        move(mix, sums, frames);
        ahead_frame_[0] = ahead_frame_[1] = 0.0f;
        move(mix, ahead_frame_, 1);
        ahead_ = true;
    }

private:
    static constexpr int kNoJump = -1;

    // A setting is written, then the serial moves on: the driver that sees a new serial takes
    // every setting again (one written meanwhile is taken again at the following move).
    template <typename T, typename V>
    void set(std::atomic<T>& field, V value) {
        field.store(static_cast<T>(value), std::memory_order_relaxed);
        settings_serial_.fetch_add(1, std::memory_order_release);
    }

    void move(bool mix, float* sums, uint32_t frames) {
        if (frames == 0) return;
        if (mix) {
            player_.render(sums, frames);
        } else {
            player_.advance(frames);
        }
    }

    // True when an order jump was made.
    bool apply_requests() {
        uint32_t serial = settings_serial_.load(std::memory_order_acquire);
        if (serial != applied_serial_) {
            applied_serial_ = serial;
            player_.set_looping(looping_.load(std::memory_order_relaxed));
            player_.set_master_volume(master_volume_.load(std::memory_order_relaxed));
            player_.set_speed_factor(speed_factor_.load(std::memory_order_relaxed));
            player_.set_pan_separation(pan_separation_.load(std::memory_order_relaxed));
            player_.optimise_channels(optimise_voices_.load(std::memory_order_relaxed),
                                      optimise_min_volume_.load(std::memory_order_relaxed));
        }
        int jump = jump_.exchange(kNoJump, std::memory_order_acq_rel);
        if (jump == kNoJump) return false;
        player_.jump_to_order(jump);
        return true;
    }

    tracker::Player player_;
    const int rate_;
    std::atomic<int> jump_{kNoJump};
    std::atomic<uint32_t> settings_serial_{1};
    // The driving thread's: the serial it applied last; the frame rendered ahead.
    uint32_t applied_serial_ = 0;
    bool ahead_ = false;
    float ahead_frame_[2] = {0.0f, 0.0f};
    uint32_t lead_in_ = 0;
    std::atomic<bool> looping_{false};
    std::atomic<int> master_volume_{256};
    std::atomic<float> speed_factor_{1.0f};
    std::atomic<float> pan_separation_{1.0f};
    std::atomic<int> optimise_voices_{0};
    std::atomic<int> optimise_min_volume_{0};
    std::atomic<bool> paused_{false};
    std::atomic<bool> heard_{true};
};

}  // namespace standin
