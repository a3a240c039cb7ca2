#!/usr/bin/env python3
"""Write the effect sounds for the tests and the demo into OUTPUT_DIR.

usage: make_sfx_files.py OUTPUT_DIR

sox makes the plain sounds; the files sox cannot make (a RIFF INFO name, an odd data length)
are written here from the RIFF WAVE layout.
"""
import os
import struct
import subprocess
import sys


def sox(*args):
    # -R: a seeded dither, so every run writes the same bytes.
    subprocess.run(["sox", "-q", "-R", "-n", *args], check=True)


def riff(fmt_channels, rate, bits, data, extra=b""):
    block = fmt_channels * bits // 8
    fmt = struct.pack("<HHIIHH", 1, fmt_channels, rate, rate * block, block, bits)
    body = b"WAVE" + b"fmt " + struct.pack("<I", 16) + fmt + extra
    body += b"data" + struct.pack("<I", len(data)) + data + (b"\0" if len(data) % 2 else b"")
    return b"RIFF" + struct.pack("<I", len(body)) + body


def info_list(name):
    text = name.encode("latin-1") + b"\0"
    if len(text) % 2:
        text += b"\0"
    chunk = b"INAM" + struct.pack("<I", len(name) + 1) + text
    payload = b"INFO" + chunk
    return b"LIST" + struct.pack("<I", len(payload)) + payload


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    # 0.1 s of 16-bit stereo at 22050 Hz (2205 samples), 0.2 s of 8-bit mono at 11025 Hz (2205).
    sox("-r", "22050", "-c", "2", "-b", "16", os.path.join(out, "laser.wav"), "synth", "0.1", "sine", "880-220")
    sox("-r", "11025", "-c", "1", "-b", "8", os.path.join(out, "bell.wav"), "synth", "0.2", "pluck", "660")
    # 1001 bytes of 8-bit mono data: an odd data length.
    odd = bytes((i * 7) & 0xFF for i in range(1001))
    with open(os.path.join(out, "odd.wav"), "wb") as f:
        f.write(riff(1, 8000, 8, odd))
    # A sample whose name (RIFF INFO INAM) is 300 characters long.
    long_name = "L" * 296 + "-end"
    with open(os.path.join(out, "long-name.wav"), "wb") as f:
        f.write(riff(1, 8000, 16, b"\x01\x00" * 50, info_list(long_name)))
    with open(os.path.join(out, "not-a-wave.txt"), "w") as f:
        f.write("This is not a sound.\n")


if __name__ == "__main__":
    main()
