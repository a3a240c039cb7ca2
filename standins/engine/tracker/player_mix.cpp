// The voices mixed into the sums: linear interpolation between a sample's frames, forward and
// ping-pong loops (an IT sustain loop while the key is held), each voice's tick gains.
#include <cmath>

#include "tracker/player_state.h"

namespace tracker::detail {

namespace {

struct LoopSpan {
    LoopType type = LoopType::None;
    double start = 0, end = 0;  // frames, end exclusive
    // Ping-pong: the positions the play turns about. XM plays both end frames twice (a loop of
    // n frames cycles in 2n), IT only the last (2n - 1).
    double turn_high = 0, turn_low = 0;
};

LoopSpan loop_of(const Voice& v, Format format) {
    const Sample& s = *v.sample;
    const uint32_t length = static_cast<uint32_t>(s.frames.size());
    LoopSpan span;
    if (!v.released && s.sustain_loop != LoopType::None && s.sustain_end > s.sustain_start && s.sustain_end <= length) {
        span.type = s.sustain_loop;
        span.start = s.sustain_start;
        span.end = s.sustain_end;
    } else if (s.loop != LoopType::None && s.loop_end > s.loop_start && s.loop_end <= length) {
        span.type = s.loop;
        span.start = s.loop_start;
        span.end = s.loop_end;
    }
    span.end = span.end > 0 ? span.end : 0;
    span.turn_high = span.end - 0.5;
    span.turn_low = format == Format::Xm ? span.start - 0.5 : span.start;
    return span;
}

// Brings the position back inside the sample; false when a sample without a loop has ended.
inline bool wrap(Voice& v, const LoopSpan& loop, double length) {
    if (loop.type == LoopType::None) return v.position < length && v.position >= 0;
    const double span = loop.end - loop.start;
    if (loop.type == LoopType::Forward) {
        if (v.position >= loop.end) v.position = loop.start + std::fmod(v.position - loop.start, span);
        return true;
    }
    // Ping-pong: reflected about its turning points (running down, the mixer reads a position
    // below the loop's first frame as that frame).
    for (int guard = 0; guard < 64; ++guard) {
        if (!v.backwards && v.position > loop.turn_high) {
            v.position = 2 * loop.turn_high - v.position;
            v.backwards = true;
        } else if (v.backwards && v.position < loop.turn_low) {
            v.position = 2 * loop.turn_low - v.position;
            v.backwards = false;
        } else {
            return true;
        }
        if (span <= 1) {
            v.position = loop.start;
            return true;
        }
    }
    v.position = loop.start;
    return true;
}

// The frame after `index` as the loop plays it (the position interpolates between the two
// whichever way it runs).
inline float next_frame(const Sample& s, const LoopSpan& loop, uint32_t index, uint32_t length) {
    uint32_t next = index + 1;
    if (loop.type == LoopType::Forward && next >= static_cast<uint32_t>(loop.end)) next = static_cast<uint32_t>(loop.start);
    else if (loop.type == LoopType::PingPong && next >= static_cast<uint32_t>(loop.end)) next = index;
    if (next >= length) next = length - 1;
    return s.frames[next];
}

// MOD: a sample named without a note takes over when the playing one reaches its loop's end,
// going on from the new sample's loop (ProTracker's repeat); a new sample without a loop is
// silent. True when it took over (or the voice went silent).
bool take_swap(Voice& v, const LoopSpan& loop) {
    if (v.swap_to == nullptr || loop.type != LoopType::Forward || v.position < loop.end) return false;
    const double over = v.position - loop.end;
    const Sample& next = *v.swap_to;
    v.swap_to = nullptr;
    v.sample = &next;
    if (next.loop == LoopType::Forward && next.loop_end > next.loop_start && next.loop_end <= next.frames.size()) {
        v.position = next.loop_start + std::fmod(over, static_cast<double>(next.loop_end - next.loop_start));
    } else {
        v.active = false;
    }
    return true;
}

void move_voice(Voice& v, uint32_t frames, Format format) {
    const LoopSpan loop = loop_of(v, format);
    const double length = static_cast<double>(v.sample->frames.size());
    if (loop.type != LoopType::PingPong) v.backwards = false;
    if (loop.type == LoopType::PingPong) {
        for (uint32_t i = 0; i < frames; ++i) {
            v.position += v.backwards ? -v.step : v.step;
            wrap(v, loop, length);
        }
        return;
    }
    v.position += v.step * frames;
    if (take_swap(v, loop)) {
        if (v.active) move_voice(v, 0, format);
        return;
    }
    if (!wrap(v, loop, length)) v.active = false;
}

// Mixes up to `frames` of the voice; stops early (returning the frames done) when its sample
// changed hands at a loop's end.
uint32_t mix_span(Voice& v, float* out, uint32_t frames, Format format) {
    const Sample& s = *v.sample;
    const uint32_t length = static_cast<uint32_t>(s.frames.size());
    const LoopSpan loop = loop_of(v, format);
    if (loop.type != LoopType::PingPong) v.backwards = false;
    const float gl = v.gain_left, gr = v.gain_right;
    // Short of the loop's last frame (or the sample's), running forwards, no wrap or seam
    // applies and the frame after the index is the next one: the common case, mixed without the
    // checks below (the same arithmetic, so the same sound).
    const bool plain = loop.type != LoopType::PingPong && v.swap_to == nullptr;
    const double plain_end = (loop.type == LoopType::Forward ? loop.end : static_cast<double>(length)) - 1;
    for (uint32_t i = 0; i < frames; ++i) {
        if (plain) {
            const int16_t* data = s.frames.data();
            while (v.position >= 0 && v.position < plain_end) {
                const uint32_t index = static_cast<uint32_t>(v.position);
                const float frac = static_cast<float>(v.position - index);
                const float a = data[index];
                const float value = a + (data[index + 1] - a) * frac;
                out[0] += value * gl;
                out[1] += value * gr;
                out += 2;
                v.position += v.step;
                if (++i == frames) break;
            }
            if (i == frames) break;
        }
        if (v.swap_to != nullptr && take_swap(v, loop)) return i;
        if (!wrap(v, loop, length)) {
            v.active = false;
            return frames;
        }
        const double position = v.backwards && v.position < loop.start ? loop.start : v.position;
        uint32_t index = static_cast<uint32_t>(position);
        if (index >= length) index = length - 1;
        const float frac = static_cast<float>(position - index);
        const float a = s.frames[index];
        const float b = next_frame(s, loop, index, length);
        const float value = a + (b - a) * frac;
        out[0] += value * gl;
        out[1] += value * gr;
        out += 2;
        v.position += v.backwards ? -v.step : v.step;
    }
    if (v.swap_to == nullptr || !take_swap(v, loop)) wrap(v, loop, length);
    return frames;
}

}  // namespace

void mix_voices(Core& core, float* sums, uint32_t frames) {
    for (Voice& v : core.voices) {
        if (!v.active || v.sample == nullptr || v.sample->frames.empty()) {
            v.active = false;
            continue;
        }
        if (sums == nullptr || (v.gain_left == 0 && v.gain_right == 0)) {
            move_voice(v, frames, core.module->format);
            continue;
        }
        for (uint32_t done = 0; done < frames && v.active && v.sample != nullptr && !v.sample->frames.empty();)
            done += mix_span(v, sums + 2 * static_cast<std::size_t>(done), frames - done, core.module->format);
    }
}

}  // namespace tracker::detail
