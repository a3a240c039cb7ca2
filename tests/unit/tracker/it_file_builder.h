// Builds IT files for the reader's tests: the header, new-format instruments, sample headers,
// packed patterns and sample data, each part from a plain description.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "little_endian_writer.h"

namespace tracker_test {

struct ItEnvelope {
    uint8_t flags = 0;
    std::vector<std::pair<int8_t, uint16_t>> nodes;  // value, tick
    uint8_t loop_start = 0, loop_end = 0, sustain_start = 0, sustain_end = 0;
};

struct ItInstrument {
    std::string name;
    uint8_t nna = 0, dct = 0, dca = 0;
    uint16_t fadeout = 0;
    int8_t pps = 0;
    uint8_t ppc = 60, gbv = 128, dfp = 0x80, rv = 0, rp = 0;
    std::array<std::pair<uint8_t, uint8_t>, 120> keyboard{};  // note, sample
    ItEnvelope volume, panning, pitch;
};

struct ItSample {
    std::string name, file_name;
    uint8_t global_volume = 64, flags = 1, volume = 64, convert = 1, pan = 32;
    uint32_t length = 0, loop_start = 0, loop_end = 0, c5 = 8363, sustain_start = 0, sustain_end = 0;
    uint8_t vibrato_speed = 0, vibrato_depth = 0, vibrato_rate = 0, vibrato_type = 0;
    std::vector<uint8_t> data;
};

struct ItSong {
    std::string title = "Impulse test";
    std::vector<uint8_t> orders{0, 255};
    uint16_t cwt = 0x0214, cmwt = 0x0214, flags = 1 | 4 | 8;
    uint8_t global_volume = 128, mix_volume = 48, speed = 6, tempo = 125, separation = 128;
    std::array<uint8_t, 64> channel_pan = filled(32), channel_volume = filled(64);
    std::vector<ItInstrument> instruments;
    std::vector<ItSample> samples;
    std::vector<std::pair<int, std::vector<uint8_t>>> patterns;  // rows, packed data; empty data: offset 0

    static std::array<uint8_t, 64> filled(uint8_t value) {
        std::array<uint8_t, 64> out;
        out.fill(value);
        return out;
    }
};

inline void write_envelope(LittleEndianWriter& w, const ItEnvelope& e) {
    const std::size_t start = w.size();
    w.u8(e.flags);
    w.u8(static_cast<unsigned>(e.nodes.size()));
    w.u8(e.loop_start);
    w.u8(e.loop_end);
    w.u8(e.sustain_start);
    w.u8(e.sustain_end);
    for (const auto& [value, tick] : e.nodes) {
        w.u8(static_cast<uint8_t>(value));
        w.u16(tick);
    }
    w.pad_to(start + 82);
}

inline std::vector<uint8_t> build_it(const ItSong& song) {
    LittleEndianWriter w;
    w.text("IMPM", 4);
    w.text(song.title, 26);
    w.u16(0x1004);
    w.u16(static_cast<unsigned>(song.orders.size()));
    w.u16(static_cast<unsigned>(song.instruments.size()));
    w.u16(static_cast<unsigned>(song.samples.size()));
    w.u16(static_cast<unsigned>(song.patterns.size()));
    w.u16(song.cwt);
    w.u16(song.cmwt);
    w.u16(song.flags);
    w.u16(0);
    w.u8(song.global_volume);
    w.u8(song.mix_volume);
    w.u8(song.speed);
    w.u8(song.tempo);
    w.u8(song.separation);
    w.pad_to(0x40);
    for (uint8_t p : song.channel_pan) w.u8(p);
    for (uint8_t v : song.channel_volume) w.u8(v);
    for (uint8_t o : song.orders) w.u8(o);
    const std::size_t instrument_offsets = w.size();
    const std::size_t sample_offsets = instrument_offsets + song.instruments.size() * 4;
    const std::size_t pattern_offsets = sample_offsets + song.samples.size() * 4;
    w.pad_to(pattern_offsets + song.patterns.size() * 4);

    for (std::size_t i = 0; i < song.instruments.size(); ++i) {
        const ItInstrument& in = song.instruments[i];
        const std::size_t at = w.size();
        w.put_u32(instrument_offsets + i * 4, static_cast<uint32_t>(at));
        w.text("IMPI", 4);
        w.text("", 13);
        w.u8(in.nna);
        w.u8(in.dct);
        w.u8(in.dca);
        w.u16(in.fadeout);
        w.u8(static_cast<uint8_t>(in.pps));
        w.u8(in.ppc);
        w.u8(in.gbv);
        w.u8(in.dfp);
        w.u8(in.rv);
        w.u8(in.rp);
        w.pad_to(at + 0x20);
        w.text(in.name, 26);
        w.pad_to(at + 0x40);
        for (const auto& [note, sample] : in.keyboard) {
            w.u8(note);
            w.u8(sample);
        }
        write_envelope(w, in.volume);
        write_envelope(w, in.panning);
        write_envelope(w, in.pitch);
        w.pad_to(at + 554);
    }
    std::vector<std::size_t> headers;
    for (std::size_t i = 0; i < song.samples.size(); ++i) {
        const ItSample& s = song.samples[i];
        const std::size_t at = w.size();
        headers.push_back(at);
        w.put_u32(sample_offsets + i * 4, static_cast<uint32_t>(at));
        w.text("IMPS", 4);
        w.text(s.file_name, 12);
        w.u8(0);
        w.u8(s.global_volume);
        w.u8(s.flags);
        w.u8(s.volume);
        w.text(s.name, 26);
        w.u8(s.convert);
        w.u8(s.pan);
        w.u32(s.length);
        w.u32(s.loop_start);
        w.u32(s.loop_end);
        w.u32(s.c5);
        w.u32(s.sustain_start);
        w.u32(s.sustain_end);
        w.u32(0);  // data offset, set below
        w.u8(s.vibrato_speed);
        w.u8(s.vibrato_depth);
        w.u8(s.vibrato_rate);
        w.u8(s.vibrato_type);
    }
    for (std::size_t i = 0; i < song.patterns.size(); ++i) {
        const auto& [rows, packed] = song.patterns[i];
        if (packed.empty()) continue;
        w.put_u32(pattern_offsets + i * 4, static_cast<uint32_t>(w.size()));
        w.u16(static_cast<unsigned>(packed.size()));
        w.u16(static_cast<unsigned>(rows));
        w.u32(0);
        w.raw(packed);
    }
    for (std::size_t i = 0; i < song.samples.size(); ++i) {
        w.put_u32(headers[i] + 0x48, static_cast<uint32_t>(w.size()));
        w.raw(song.samples[i].data);
    }
    return w.bytes();
}

}  // namespace tracker_test
