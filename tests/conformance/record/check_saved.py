#!/usr/bin/env python3
"""Read back the WAV files that save.vsc wrote, with soxi and with Python's wave module.

usage: check_saved.py FIXTURES_DIR

For each file: the header fields at their offsets, what soxi and wave report (channels, rate,
bits, frames), and the data bytes: a loaded sample's bytes are its source file's as the engine
holds them (8-bit data signed, so each byte of an 8-bit file with its top bit flipped), a
recorded one holds the stand-in device's 440 Hz sine for the recorded frames (8-bit data
unsigned, as capture devices deliver it) and the allocated zeros after them.
"""
import math
import os
import struct
import subprocess
import sys
import wave

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def source_data(path):
    with wave.open(path, "rb") as w:
        return w.readframes(w.getnframes())


def held_signed(data):
    """8-bit file data as the engine holds it."""
    return bytes(b ^ 0x80 for b in data)


def sine(channels, bits, rate, recorded, frames):
    out = bytearray()
    for n in range(frames):
        if n < recorded:
            value = math.sin(2 * math.pi * 440 * n / rate)
            sample = round(value * 16383) if bits == 16 else round(value * 63) + 128
        else:
            sample = 0
        for _ in range(channels):
            out += struct.pack("<h", sample) if bits == 16 else struct.pack("<B", sample)
    return bytes(out)


def close_enough(got, want, bits):
    """The signal may differ by one step where a value rounds at one half."""
    if len(got) != len(want):
        return False
    if bits == 8:
        return all(abs(((a + 128) & 0xFF) - ((b + 128) & 0xFF)) <= 1 for a, b in zip(got, want))
    a = struct.unpack("<%dh" % (len(got) // 2), got)
    b = struct.unpack("<%dh" % (len(want) // 2), want)
    return all(abs(x - y) <= 1 for x, y in zip(a, b))


def soxi(path, flag):
    return subprocess.run(["soxi", flag, path], check=True, capture_output=True, text=True).stdout.strip()


def check_file(folder, name, channels, rate, bits, frames, data):
    path = os.path.join(folder, name)
    if not os.path.exists(path):
        failures.append(name + ": not written")
        return
    raw = open(path, "rb").read()
    block = channels * bits // 8
    size = frames * block
    check(len(raw) == 44 + size, "%s: %d bytes, expected %d" % (name, len(raw), 44 + size))
    fields = struct.unpack("<4sI4s4sIHHIIHH4sI", raw[:44])
    expected = (b"RIFF", 36 + size, b"WAVE", b"fmt ", 16, 1, channels, rate, rate * block, block, bits, b"data", size)
    check(fields == expected, "%s: header %r, expected %r" % (name, fields, expected))
    check((soxi(path, "-c"), soxi(path, "-r"), soxi(path, "-b"), soxi(path, "-s")) ==
          (str(channels), str(rate), str(bits), str(frames)), name + ": soxi disagrees")
    with wave.open(path, "rb") as w:
        check((w.getnchannels(), w.getframerate(), w.getsampwidth() * 8, w.getnframes()) ==
              (channels, rate, bits, frames), name + ": wave disagrees")
        got = w.readframes(frames)
    check(raw[44:] == got, name + ": wave reads other data bytes than the file holds")
    if callable(data):
        check(data(got), name + ": data bytes differ")
    else:
        check(got == data, name + ": data bytes differ")


def main():
    folder = sys.argv[1]
    check_file(folder, "saved-big.wav", 2, 22050, 16, 44100, bytes(176400))
    check_file(folder, "saved-mono8.wav", 1, 11025, 8, 11025, bytes(11025))
    check_file(folder, "saved-empty.wav", 1, 8000, 16, 0, b"")
    formats = {1: (1, 8), 2: (1, 16), 3: (2, 8), 4: (2, 16)}
    for selector in range(1, 9):
        channels, bits = formats[(selector - 1) % 4 + 1]
        want = sine(channels, bits, 8000, 800, 1600)
        check_file(folder, "saved-format%d.wav" % selector, channels, 8000, bits, 1600,
                   lambda got, want=want, bits=bits: close_enough(got, want, bits))
    fixtures = folder
    check_file(folder, "saved-loaded.wav", 2, 22050, 16, 2205, source_data(os.path.join(fixtures, "laser.wav")))
    odd = source_data(os.path.join(fixtures, "odd.wav"))
    check(len(odd) == 1001, "odd.wav should hold 1001 data bytes")
    check_file(folder, "saved-odd.wav", 1, 8000, 8, 1001, held_signed(odd))
    check_file(folder, "saved-twice.wav", 1, 11025, 8, 2205, held_signed(source_data(os.path.join(fixtures, "bell.wav"))))
    for gone in ("saved-none.wav", "saved-refused.wav"):
        check(not os.path.exists(os.path.join(folder, gone)), gone + ": should not exist")
    for failure in failures:
        print("FAIL:", failure)
    print("%d file checks failed" % len(failures) if failures else "all saved files read back as written")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
