// The sequencer: ticks, rows, orders and the row-end decisions (jumps, breaks, loops, delays),
// and the Player's public face. Effects are the families' files; voices and mixing their own.
#include <cmath>

#include "tracker/player_state.h"

namespace tracker {

using detail::Channel;
using detail::Core;

struct Player::State : Core {};

namespace detail {

const Pattern* Core::current_pattern() const {
    if (pattern < 0 || static_cast<std::size_t>(pattern) >= module->patterns.size()) return nullptr;
    return &module->patterns[static_cast<std::size_t>(pattern)];
}

// An order naming a pattern the file lacks plays 64 empty rows.
int Core::rows_in(int pattern_index) const {
    if (pattern_index < 0 || static_cast<std::size_t>(pattern_index) >= module->patterns.size()) return 64;
    int rows = module->patterns[static_cast<std::size_t>(pattern_index)].rows;
    return rows > 0 ? rows : 64;
}

}  // namespace detail

namespace {

constexpr int kBackgroundVoices = 64;

bool is_marker_skip(const Module& m, int order) {
    return (m.format == Format::S3m || m.format == Format::It) && m.orders[static_cast<std::size_t>(order)] == 254;
}

bool is_end(const Module& m, int order) {
    return order < 0 || static_cast<std::size_t>(order) >= m.orders.size() || m.orders[static_cast<std::size_t>(order)] == 255;
}

// Moves `order` past skip markers; at the song's end goes back to the restart order when
// looping, else finishes. Returns false when the song is finished.
bool settle_order(Core& c) {
    const Module& m = *c.module;
    for (int wrapped = 0; wrapped < 2; ++wrapped) {
        while (!is_end(m, c.order) && is_marker_skip(m, c.order)) ++c.order;
        if (!is_end(m, c.order)) {
            c.pattern = m.orders[static_cast<std::size_t>(c.order)];
            return true;
        }
        if (!c.looping) break;
        c.order = (m.restart >= 0 && static_cast<std::size_t>(m.restart) < m.orders.size()) ? m.restart : 0;
        c.row = 0;
    }
    c.finished = true;
    return false;
}

void reset_pattern_loops(Core& c) {
    for (Channel& ch : c.channels) {
        ch.loop_row = 0;
        ch.loop_count = 0;
    }
}

void next_row(Core& c) {
    const bool delayed = c.row_delay > 0;
    c.tick = 0;
    c.row_delay = 0;
    c.fine_row_delay = 0;
    int old_order = c.order;
    if (c.loop_to_row >= 0) {
        // ProTracker and FastTracker: a loop back from a row that is also delayed lands one
        // row further.
        c.row = c.loop_to_row + (c.protracker_family && delayed ? 1 : 0);
    } else if (c.jump_order >= 0 || c.break_row >= 0) {
        c.order = c.jump_order >= 0 ? c.jump_order : c.order + 1;
        c.row = c.break_row >= 0 ? c.break_row : 0;
    } else if (++c.row >= c.rows_in(c.pattern)) {
        ++c.order;
        c.row = 0;
    }
    c.jump_order = c.break_row = c.loop_to_row = -1;
    if (c.order != old_order) {
        if (c.module->format != Format::Mod) reset_pattern_loops(c);
        if (!settle_order(c)) return;
    }
    if (c.row >= c.rows_in(c.pattern)) c.row = 0;
}

// A seqlock: the one writer makes the sequence odd, stores, makes it even again; a reader
// retries until it saw the same even sequence before and after its loads. The field stores are
// releases (so a reader that sees one also sees the odd sequence before it) and its loads
// acquires (so its second look at the sequence comes after them); no fences, which the thread
// sanitizer does not follow.
// A finished song goes on showing the last row it played (`position` false).
void publish(Core& c, bool position) {
    const uint32_t sequence = c.published_sequence.load(std::memory_order_relaxed);
    c.published_sequence.store(sequence + 1, std::memory_order_relaxed);
    if (position) {
        c.published_order.store(c.order, std::memory_order_release);
        c.published_row.store(c.row, std::memory_order_release);
        c.published_pattern.store(c.pattern, std::memory_order_release);
    }
    c.published_speed.store(c.speed, std::memory_order_release);
    c.published_tempo.store(c.tempo, std::memory_order_release);
    c.published_finished.store(c.finished, std::memory_order_release);
    c.published_sequence.store(sequence + 2, std::memory_order_release);
}

const Cell kEmptyCell{};

int tick_length(const Core& c) {
    // The rate's 2.5 / tempo seconds, rounded down, each tick on its own (no carried fraction).
    double frames = static_cast<double>(c.rate) * 2.5 / static_cast<double>(c.tempo);
    if (c.speed_factor != 1.0) frames /= c.speed_factor;
    if (!(frames >= 1.0)) return 1;
    if (frames > 1e9) return 1000000000;
    return static_cast<int>(frames);
}

// Runs one tick's effects and sets how many frames it lasts.
void start_tick(Core& c) {
    if (c.tick >= c.speed * (1 + c.row_delay) + c.fine_row_delay) next_row(c);
    if (c.finished) {
        publish(c, false);
        return;
    }
    int frames = tick_length(c);  // the tempo as the tick begins
    const Pattern* pattern = c.current_pattern();
    const bool row_start = c.tick == 0;
    if (row_start) {
        publish(c, true);
        if (c.row_start_hook != nullptr) c.row_start_hook(c.hook_context, c.frames_played, c.order, c.row);
    }
    for (int i = 0; i < static_cast<int>(c.channels.size()); ++i) {
        const Cell& cell = (pattern != nullptr && c.row < pattern->rows &&
                            pattern->cells.size() >= static_cast<std::size_t>(pattern->rows) * static_cast<std::size_t>(c.module->channels))
                               ? pattern->at(c.row, i, c.module->channels)
                               : kEmptyCell;
        if (c.protracker_family) {
            if (row_start) detail::protracker_row(c, i, cell);
            else detail::protracker_tick(c, i, cell);
        } else {
            if (row_start) detail::screamtracker_row(c, i, cell);
            else detail::screamtracker_tick(c, i, cell);
        }
    }
    publish(c, true);  // the speed and tempo the row's effects set
    detail::update_voices(c);
    if (c.tempo_at_once) frames = tick_length(c);
    c.tick_frames_left = frames;
    ++c.tick;
}

bool holds_still(const Core& c) { return !(c.speed_factor > 0.0); }

template <bool kMix>
void run(Core& c, float* sums, uint32_t frames) {
    while (frames > 0 && !c.finished && !holds_still(c)) {
        if (c.tick_frames_left <= 0) {
            start_tick(c);
            if (c.finished) break;
        }
        uint32_t n = frames < static_cast<uint32_t>(c.tick_frames_left) ? frames : static_cast<uint32_t>(c.tick_frames_left);
        detail::mix_voices(c, kMix ? sums : nullptr, n);
        if (kMix) sums += 2 * static_cast<std::size_t>(n);
        frames -= n;
        c.tick_frames_left -= static_cast<int>(n);
        c.frames_played += n;
    }
    c.published_frames.store(c.frames_played, std::memory_order_release);
}

}  // namespace

Player::Player(const Module& module, int rate) : state_(std::make_unique<State>()) {
    Core& c = *state_;
    c.module = &module;
    c.rate = rate > 0 ? rate : 44100;
    c.protracker_family = module.format == Format::Mod || module.format == Format::Xm;
    // ProTracker sets its timer after the tick that read Fxx; PC trackers (and their MODs) and
    // the other formats time the tick with the new tempo at once.
    c.tempo_at_once = module.format != Format::Mod || module.mod_saved_by_pc_tracker;
    c.pitch_mode = ((module.format == Format::Xm || module.format == Format::It) && module.linear_slides)
                       ? detail::PitchMode::Linear
                       : detail::PitchMode::Amiga;
    int channels = module.channels > 0 ? module.channels : 0;
    c.channels.resize(static_cast<std::size_t>(channels));
    c.foreground_voices = channels;
    c.voices.resize(static_cast<std::size_t>(channels + (module.format == Format::It ? kBackgroundVoices : 0)));
    // The overall gain: the song's mix volume (48 of 128 unless the file says), and a channel
    // count beyond 4 shares the headroom by the square root of the count.
    double mix = module.mix_volume > 0 ? module.mix_volume : 48;
    double share = std::sqrt(4.0 / (channels > 4 ? channels : 4));
    c.overall_gain = static_cast<float>(mix / 128.0 * share);
    restart();
}

Player::~Player() = default;

void Player::restart() {
    Core& c = *state_;
    const Module& m = *c.module;
    for (std::size_t i = 0; i < c.channels.size(); ++i) {
        Channel fresh;
        fresh.voice = static_cast<int>(i);
        fresh.pan = i < m.channel_pan.size() ? m.channel_pan[i] : 128;
        fresh.surround = i < m.channel_surround.size() && m.channel_surround[i];
        fresh.channel_volume = i < m.channel_volume.size() ? detail::clamp_int(m.channel_volume[i], 0, 64) : 64;
        fresh.muted = i < m.channel_muted.size() && m.channel_muted[i];
        c.channels[i] = fresh;
    }
    for (detail::Voice& v : c.voices) v = detail::Voice{};
    for (std::size_t i = 0; i < c.channels.size(); ++i) c.voices[i].owner = static_cast<int>(i);
    c.order = 0;
    c.row = 0;
    c.tick = 0;
    c.row_delay = c.fine_row_delay = 0;
    c.jump_order = c.break_row = c.loop_to_row = -1;
    c.speed = m.initial_speed > 0 ? m.initial_speed : 6;
    c.tempo = m.initial_tempo >= 1 ? m.initial_tempo : 125;
    c.global_volume = detail::clamp_int(m.initial_global_volume, 0, 128);
    c.finished = false;
    c.tick_frames_left = 0;
    c.frames_played = 0;
    c.random_state = 0x12345678u;
    if (m.orders.empty()) c.finished = true;
    else settle_order(c);
    publish(c, true);
    c.published_frames.store(0, std::memory_order_release);
}

void Player::render(float* sums, uint32_t frames) {
    if (sums == nullptr) return;
    run<true>(*state_, sums, frames);
}

void Player::advance(uint32_t frames) { run<false>(*state_, nullptr, frames); }

Position Player::position() const {
    const Core& c = *state_;
    Position p;
    for (;;) {
        const uint32_t before = c.published_sequence.load(std::memory_order_acquire);
        p.order = c.published_order.load(std::memory_order_acquire);
        p.row = c.published_row.load(std::memory_order_acquire);
        p.pattern = c.published_pattern.load(std::memory_order_acquire);
        p.speed = c.published_speed.load(std::memory_order_acquire);
        p.tempo = c.published_tempo.load(std::memory_order_acquire);
        p.finished = c.published_finished.load(std::memory_order_acquire);
        if ((before & 1u) == 0 && c.published_sequence.load(std::memory_order_relaxed) == before) return p;
    }
}

uint64_t Player::frames_played() const { return state_->published_frames.load(std::memory_order_acquire); }

void Player::set_looping(bool looping) { state_->looping = looping; }

void Player::jump_to_order(int order) {
    Core& c = *state_;
    const Module& m = *c.module;
    if (m.orders.empty()) return;
    c.order = detail::clamp_int(order, 0, static_cast<int>(m.orders.size()) - 1);
    c.row = 0;
    c.tick = 0;
    c.row_delay = c.fine_row_delay = 0;
    c.jump_order = c.break_row = c.loop_to_row = -1;
    c.finished = false;
    reset_pattern_loops(c);
    // Shown from the next tick: a song held still stays where it was.
    if (!settle_order(c)) publish(c, false);
    // The row starts with the next tick.
    c.tick_frames_left = 0;
}

void Player::set_master_volume(int volume) { state_->master_volume = detail::clamp_int(volume, 0, 256); }

void Player::set_speed_factor(double factor) { state_->speed_factor = factor; }

void Player::set_pan_separation(double separation) {
    if (!(separation >= 0.0)) separation = 0.0;
    state_->pan_separation = separation > 1.0 ? 1.0 : separation;
}

void Player::optimise_channels(int voices, int min_volume) {
    state_->voice_limit = voices;
    state_->min_volume = min_volume > 0 ? detail::clamp_int(min_volume, 0, 256) : 0;
}

void Player::set_row_start_hook(RowStartHook hook, void* context) {
    state_->row_start_hook = hook;
    state_->hook_context = context;
}

}  // namespace tracker
