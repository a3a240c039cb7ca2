#!/usr/bin/env python3
"""Writes a short 16-bit stereo WAV (a chord) for the plug-in part of the demo tour."""
import math
import struct
import sys
import wave

path, seconds = sys.argv[1], float(sys.argv[2])
rate = 22050
with wave.open(path, "wb") as w:
    w.setnchannels(2)
    w.setsampwidth(2)
    w.setframerate(rate)
    frames = bytearray()
    for i in range(int(rate * seconds)):
        t = i / rate
        frames += struct.pack("<hh", int(8000 * math.sin(2 * math.pi * 440 * t)), int(8000 * math.sin(2 * math.pi * 554.37 * t)))
    w.writeframes(bytes(frames))
