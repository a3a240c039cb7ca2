// Builds S3M files for the reader's tests: the header, sample headers, packed patterns and
// sample data, each part from a plain description.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "little_endian_writer.h"

namespace tracker_test {

struct S3mSample {
    uint8_t type = 1;  // 1 sample, 2.. AdLib
    std::string name, file_name;
    uint8_t flags = 0;  // 1 loop, 2 stereo, 4 16-bit
    uint32_t length = 0, loop_start = 0, loop_end = 0;
    uint8_t volume = 64;
    uint32_t c2spd = 8363;
    std::vector<uint8_t> data;
    std::size_t data_at = 0;  // 0: after everything else
};

struct S3mEvent {
    int row = 0, channel = 0;
    int note = -1, instrument = 0, volume = -1, command = -1, info = 0;
};

struct S3mSong {
    std::string title = "Scream test";
    std::vector<uint8_t> orders{0, 1, 255, 255};
    uint16_t flags = 0, tracker = 0x1320, ffi = 1;
    uint8_t global_volume = 64, speed = 6, tempo = 125, master = 0x80 | 48, default_pan = 0;
    std::array<uint8_t, 32> channels = filled(255);
    std::array<uint8_t, 32> pans = filled(0);
    std::vector<S3mSample> samples;
    std::vector<std::vector<S3mEvent>> patterns;
    std::vector<bool> pattern_absent;  // parapointer 0

    static std::array<uint8_t, 32> filled(uint8_t value) {
        std::array<uint8_t, 32> out;
        out.fill(value);
        return out;
    }
};

inline std::vector<uint8_t> pack_s3m_pattern(const std::vector<S3mEvent>& events) {
    std::vector<uint8_t> out;
    std::size_t next = 0;
    for (int row = 0; row < 64; ++row) {
        for (; next < events.size() && events[next].row == row; ++next) {
            const S3mEvent& e = events[next];
            uint8_t what = static_cast<uint8_t>(e.channel);
            if (e.note >= 0 || e.instrument) what |= 32;
            if (e.volume >= 0) what |= 64;
            if (e.command >= 0) what |= 128;
            out.push_back(what);
            if (what & 32) {
                out.push_back(static_cast<uint8_t>(e.note >= 0 ? e.note : 255));
                out.push_back(static_cast<uint8_t>(e.instrument));
            }
            if (what & 64) out.push_back(static_cast<uint8_t>(e.volume));
            if (what & 128) {
                out.push_back(static_cast<uint8_t>(e.command));
                out.push_back(static_cast<uint8_t>(e.info));
            }
        }
        out.push_back(0);
    }
    return out;
}

inline std::vector<uint8_t> build_s3m(const S3mSong& song) {
    LittleEndianWriter w;
    w.text(song.title, 28);
    w.u8(0x1A);
    w.u8(16);
    w.u16(0);
    w.u16(static_cast<unsigned>(song.orders.size()));
    w.u16(static_cast<unsigned>(song.samples.size()));
    w.u16(static_cast<unsigned>(song.patterns.size()));
    w.u16(song.flags);
    w.u16(song.tracker);
    w.u16(song.ffi);
    w.text("SCRM", 4);
    w.u8(song.global_volume);
    w.u8(song.speed);
    w.u8(song.tempo);
    w.u8(song.master);
    w.u8(0);
    w.u8(song.default_pan);
    w.pad_to(0x40);
    for (uint8_t c : song.channels) w.u8(c);
    for (uint8_t o : song.orders) w.u8(o);
    const std::size_t sample_pointers = w.size();
    for (std::size_t i = 0; i < song.samples.size(); ++i) w.u16(0);
    const std::size_t pattern_pointers = w.size();
    for (std::size_t i = 0; i < song.patterns.size(); ++i) w.u16(0);
    if (song.default_pan == 252)
        for (uint8_t p : song.pans) w.u8(p);

    std::vector<std::size_t> headers;
    for (std::size_t i = 0; i < song.samples.size(); ++i) {
        const S3mSample& s = song.samples[i];
        w.align(16);
        headers.push_back(w.size());
        w.put_u16(sample_pointers + i * 2, static_cast<unsigned>(w.size() >> 4));
        w.u8(s.type);
        w.text(s.file_name, 12);
        w.u8(0);
        w.u16(0);  // memseg, set below
        w.u32(s.length);
        w.u32(s.loop_start);
        w.u32(s.loop_end);
        w.u8(s.volume);
        w.u8(0);
        w.u8(0);
        w.u8(s.flags);
        w.u32(s.c2spd);
        w.pad_to(headers.back() + 0x30);
        w.text(s.name, 28);
        w.text("SCRS", 4);
    }
    for (std::size_t i = 0; i < song.patterns.size(); ++i) {
        if (i < song.pattern_absent.size() && song.pattern_absent[i]) continue;
        w.align(16);
        w.put_u16(pattern_pointers + i * 2, static_cast<unsigned>(w.size() >> 4));
        std::vector<uint8_t> packed = pack_s3m_pattern(song.patterns[i]);
        w.u16(static_cast<unsigned>(packed.size() + 2));
        w.raw(packed);
    }
    for (std::size_t i = 0; i < song.samples.size(); ++i) {
        const S3mSample& s = song.samples[i];
        if (s.data.empty()) continue;
        w.align(16);
        if (s.data_at) w.pad_to(s.data_at);
        const std::size_t memseg = w.size() >> 4;
        w.put_u8(headers[i] + 0x0D, static_cast<unsigned>(memseg >> 16));
        w.put_u16(headers[i] + 0x0E, static_cast<unsigned>(memseg & 0xFFFF));
        w.raw(s.data);
    }
    return w.bytes();
}

}  // namespace tracker_test
