#!/usr/bin/env python3
"""Write tiny tracker modules that seed the readers' fuzz target: each valid, and between them
they reach every part of the MOD and XM readers (tags of every kind, FLT8 halves, loops, packed
and full XM cells, the volume column, envelopes, 8 and 16-bit and ADPCM samples), and S3M and IT
files (samples, instruments with envelopes, note events) from the effect fixtures' writers.

usage: make_tracker_seeds.py OUTPUT_DIR
"""
import dataclasses
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tracker_reference", "fixtures"))
import module_writers as writers  # noqa: E402


def padded(text, width, fill=b"\0"):
    data = text.encode("latin-1")[:width]
    return data + fill * (width - len(data))


def mod(tag, channels, stored_patterns, orders, samples, cells):
    """samples: (name, pcm bytes, finetune, volume, loop start words, loop length words);
    cells: (pattern, row, channel, period, sample, effect, param). No tag: 15 samples."""
    head = padded("seed " + tag, 20)
    for i in range(31 if tag else 15):
        name, pcm, finetune, volume, start, length = samples[i] if i < len(samples) else ("", b"", 0, 0, 0, 1)
        head += padded(name, 22) + struct.pack(">HBBHH", len(pcm) // 2, finetune, volume, start, length)
    head += bytes([len(orders), 127]) + bytes(orders) + bytes(128 - len(orders)) + tag.encode("latin-1")
    size = 64 * channels * 4
    body = bytearray(size * stored_patterns)
    for pattern, row, channel, period, sample, effect, param in cells:
        at = pattern * size + (row * channels + channel) * 4
        body[at:at + 4] = bytes([(sample & 0xF0) | (period >> 8), period & 0xFF, ((sample & 0x0F) << 4) | effect, param])
    return head + bytes(body) + b"".join(s[1] for s in samples)


def xm_sample_data(values, sixteen):
    old, out = 0, bytearray()
    for v in values:
        delta = v - old
        old = v
        out += struct.pack("<H", delta & 0xFFFF) if sixteen else bytes([delta & 0xFF])
    return bytes(out)


def xm(patterns, instruments, channels=4, orders=(0,), flags=1):
    """patterns: (rows, packed bytes); instruments: (name, samples, extra) where samples are
    (name, values, sixteen, loop start, loop length, loop type, adpcm) and extra the bytes from
    the sample map on (or b"" for defaults)."""
    header = b"Extended Module: " + padded("seed xm", 20) + b"\x1a" + padded("seeds", 20, b" ")
    header += struct.pack("<HIHHHHHHHH", 0x0104, 276, len(orders), 0, channels, len(patterns), len(instruments),
                          flags, 6, 125)
    header += bytes(orders) + bytes(256 - len(orders))
    body = b""
    for rows, packed in patterns:
        body += struct.pack("<IBHH", 9, 0, rows, len(packed)) + packed
    for name, samples, extra in instruments:
        head = struct.pack("<I", 263) + padded(name, 22) + b"\0" + struct.pack("<H", len(samples))
        if samples:
            head += struct.pack("<I", 40) + extra
        head += bytes(263 - len(head))
        headers, data = b"", b""
        for sample_name, values, sixteen, start, length, loop, adpcm in samples:
            unit = 2 if sixteen else 1
            if adpcm:
                coded = bytes(range(16)) + bytes((len(values) + 1) // 2)
            else:
                coded = xm_sample_data(values, sixteen)
            headers += struct.pack("<IIIBbBBbB", len(values) * unit, start * unit, length * unit, 48, -8,
                                   loop | (0x10 if sixteen else 0), 64, 3, 0xAD if adpcm else 0) + padded(sample_name, 22)
            data += coded
        body += head + headers + data
    return header + body


def envelopes():
    """A sample map, volume and panning envelopes with sustain and loop, auto-vibrato, fadeout."""
    sample_map = bytes([0] * 48 + [1] * 48)
    volume = b"".join(struct.pack("<HH", t, v) for t, v in [(0, 0), (4, 64), (16, 32), (40, 0)]) + bytes(32)
    panning = b"".join(struct.pack("<HH", t, v) for t, v in [(0, 32), (8, 0), (16, 64)]) + bytes(36)
    counts = bytes([4, 3, 1, 1, 3, 0, 0, 2, 7, 5, 1, 10, 8, 20]) + struct.pack("<H", 0x200)
    return sample_map + volume + panning + counts


def scream_and_impulse():
    """An S3M with two samples; IT files in sample mode and with instruments and envelopes."""
    tone = writers.Sample(frames=writers.sine(16, 256, 0.5), loop=(0, 256), name="tone")
    low = writers.Sample(frames=writers.sine(32, 300, 0.8), bits=16, rate=22050, sustain_loop=(10, 200), name="low")
    cells = {(0, 0): writers.Cell(note=0, ins=1, vol=40, fx="A", param=3),
             (1, 1): writers.Cell(note=7, ins=2, fx="D", param=0x0F),
             (4, 0): writers.Cell(note=writers.CUT),
             (6, 1): writers.Cell(note=writers.OFF, fx="H", param=0x44),
             (7, 2): writers.Cell(note=writers.FADE, ins=1)}
    envelope = writers.Envelope(points=[(0, 64), (4, 20), (12, 40), (20, 0)], sustain=1, loop=(1, 2))
    panning = writers.Envelope(points=[(0, -32), (8, 32)], loop=(0, 1))
    instrument = writers.Instrument(sample=2, volume_envelope=envelope, panning_envelope=panning,
                                    pitch_envelope=writers.Envelope(points=[(0, 0), (6, 12)]), fadeout=64, nna=2,
                                    dct=1, dca=2)
    song = writers.Song(name="seed", rows=64, patterns=[cells, {}], orders=[0, 1, 0], samples=[tone, low],
                        channels=3, s3m_flags=16)
    scream_cells = {at: cell for at, cell in cells.items() if cell.note not in (writers.OFF, writers.FADE)}
    return {
        "two-samples.s3m": writers.write_s3m(dataclasses.replace(song, patterns=[scream_cells, {}], samples=[tone, tone])),
        "sample-mode.it": writers.write_it(song),
        "instruments.it": writers.write_it(dataclasses.replace(song, instruments=[instrument])),
    }


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    square = bytes((40 if (i // 4) % 2 else 0xD8) for i in range(64))
    seeds = {
        "four.mod": mod("M.K.", 4, 2, [0, 1, 0], [("a", square, 0x0F, 64, 4, 8), ("b", square[:16], 3, 32, 0, 1)],
                        [(0, 0, 0, 428, 1, 0xC, 0x30), (0, 16, 3, 113, 2, 0xE, 0x93), (1, 63, 1, 856, 1, 0xD, 0)]),
        "eight.mod": mod("8CHN", 8, 1, [0], [("c", square, 0, 64, 0, 32)],
                         [(0, 0, 7, 214, 1, 0x0, 0x37), (0, 1, 4, 60, 1, 0xB, 0)]),
        "halves.mod": mod("FLT8", 4, 2, [0], [("d", square, 0, 64, 2, 4)],
                          [(0, 0, 0, 428, 1, 0, 0), (1, 0, 3, 404, 1, 0xA, 0x01)]),
        "fifteen.mod": mod("", 4, 1, [0], [("e", square, 0, 48, 8, 16)], [(0, 3, 2, 320, 1, 0xA, 0x10)]),
        "twelve.mod": mod("12CH", 12, 1, [0, 0], [], [(0, 5, 11, 1712, 0, 0xF, 0x06)]),
        "instruments.xm": xm([(4, bytes([49, 1, 0x40, 0x0C, 0x20]) + b"\x80" * 3 + bytes([0x83, 97, 0]) + b"\x80" * 3
                        + bytes([0x9F, 60, 2, 0xC8, 0x21, 0x12]) + b"\x80" * 7),
                       (0, b""), (8, bytes([0x81, 30]))],
                      [("lead", [("eight", [0, 50, -50, 127, -128, 3], False, 1, 4, 1, False),
                                 ("sixteen", [0, 3000, -32768, 32767, 9], True, 0, 5, 2, False)], envelopes()),
                       ("empty", [], b""),
                       ("packed", [("adpcm", [0] * 9, False, 0, 0, 0, True)], b"")],
                      channels=4, orders=(0, 1, 2, 5)),
        "amiga.xm": xm([(3, b"\x80" * 2 + bytes([0x95, 0xA3, 0xF4, 0x00]))], [], channels=1, flags=0),
    }
    seeds.update(scream_and_impulse())
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
