#!/usr/bin/env python3
"""The engine's Vorbis decoding against oggdec's, on the same 60 s file: one ratio.

usage: decode_ratio.py BIN_FOLDER WORK_FOLDER

Makes a 60 s stereo 44.1 kHz Ogg Vorbis file (sox, oggenc), then times the best of five full
decodes by decode_timing (the engine's decoder, in memory) and by oggdec (raw output to
/dev/null). Printed, never asserted.
"""
import os
import subprocess
import sys
import time

RUNS = 5


def main():
    bin_folder, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    wav, ogg = os.path.join(work, "minute.wav"), os.path.join(work, "minute.ogg")
    if not os.path.exists(ogg):
        subprocess.run(["sox", "-q", "-R", "-n", "-r", "44100", "-c", "2", "-b", "16", wav,
                        "synth", "60", "pinknoise", "sine", "440"], check=True)
        subprocess.run(["oggenc", "-Q", "--serial", "3", "-o", ogg, wav], check=True)
    ours, frames = subprocess.run([os.path.join(bin_folder, "decode_timing"), ogg, str(RUNS)], check=True,
                                  capture_output=True, text=True).stdout.split()
    best = None
    for _ in range(RUNS):
        start = time.perf_counter()
        subprocess.run(["oggdec", "-Q", "-R", "-o", "/dev/null", ogg], check=True)
        seconds = time.perf_counter() - start
        best = seconds if best is None else min(best, seconds)
    ours = float(ours)
    print("Vorbis, 60 s (%s frames): engine decoder %.3f s, oggdec %.3f s, ratio %.2f (best of %d)"
          % (frames, ours, best, ours / best, RUNS))


if __name__ == "__main__":
    main()
