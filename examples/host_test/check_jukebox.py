#!/usr/bin/env python3
"""The jukebox's own test: run it on the stand-in engine in real time and read its journal.

usage: check_jukebox.py --media DIR -- JUKEBOX...

JUKEBOX is the command that starts the jukebox (under Wine for the Windows build). Two runs,
side by side: one that plays everything and saves the recording, and one in which the engine
refuses to start.
"""
import argparse
import concurrent.futures
import os
import re
import struct
import subprocess
import sys
import tempfile

SETTINGS = ("VORN_STANDIN_CLOCK", "VORN_STANDIN_JOURNAL", "VORN_STANDIN_COMMANDS")
RECORD_RATE, RECORD_FRAMES = 22050, 11025
SONG_MS = 1600  # short.xm: 32 rows of 50 ms


def run(jukebox, media, folder, commands=None):
    """Run the jukebox with a real-time clock and a journal file: (status, stdout, stderr, journal)."""
    journal = os.path.join(folder, "journal.txt")
    env = {k: v for k, v in os.environ.items() if k not in SETTINGS}
    env.update(VORN_STANDIN_CLOCK="real", VORN_STANDIN_JOURNAL=journal)
    if commands:
        env["VORN_STANDIN_COMMANDS"] = commands
    try:
        done = subprocess.run(jukebox + [media, os.path.join(folder, "recording.wav")], env=env,
                              capture_output=True, text=True, timeout=120)
        status, out, err = done.returncode, done.stdout, done.stderr
    except subprocess.TimeoutExpired:
        status, out, err = "no end after 120 s", "", ""
    lines = open(journal).read().splitlines() if os.path.exists(journal) else []
    return status, out, err, lines


def line_at(lines, i):
    """Line i of the journal, or the empty text where the journal has no such line."""
    return lines[i] if 0 <= i < len(lines) else ""


def index_of(lines, pattern, start=0):
    """The first line from `start` on that matches the pattern (a regular expression), or -1."""
    # A start of -1 (a line not found before) searches from the top, not from the last line.
    for i in range(max(start, 0), len(lines)):
        if re.fullmatch(pattern, lines[i]):
            return i
    return -1


def sine_crossings(path):
    """Format and sign changes of a 16-bit mono WAV file written by VORN_R_Save."""
    with open(path, "rb") as wav:
        data = wav.read()
    if len(data) < 44:
        return ("a file of %d bytes" % len(data),), 0, 0
    riff, size, wave, fmt, fmt_size, tag, channels, rate, byte_rate, align, bits, chunk, length = \
        struct.unpack("<4sI4s4sIHHIIHH4sI", data[:44])
    header = (riff, wave, fmt, tag, channels, rate, bits, chunk, length, size)
    samples = struct.unpack("<%dh" % (len(data[44:]) // 2), data[44:len(data) - len(data) % 2])
    crossings = sum(1 for a, b in zip(samples, samples[1:]) if (a < 0) != (b < 0))
    return header, crossings, max(samples, default=0)


def played(jukebox, media, folder):
    failures = []
    status, out, err, journal = run(jukebox, media, folder)
    if status != 0:
        return ["the jukebox ended with %s:\n%s%s" % (status, out, err)]

    def expect(condition, what):
        if not condition:
            failures.append(what)

    expect(journal[:1] == ["FSOUND_Init(44100, 32, 0)"] and journal[-1:] == ["FSOUND_Close()"],
           "the journal does not run from start-up to close")
    # The song: loaded, started, and asked after until the engine said it had stopped. The
    # library asks for the stream only when the song no longer plays, so the song's last poll
    # followed by a stream poll is the song ending by itself (the jukebox never stops it).
    load = index_of(journal, re.escape('FMUSIC_LoadSong("%s/short.xm")' % media))
    start = index_of(journal, r"FMUSIC_PlaySong\((#\d+)\)", load)
    expect(load >= 0 and start > load, "the song was not loaded and started")
    song = re.search(r"#\d+", journal[start]).group(0) if start > load >= 0 else "?"
    polls = [i for i, line in enumerate(journal) if line == "FMUSIC_IsPlaying(%s)" % song]
    if len(polls) < 10:
        return failures + ["the song was asked after only %d times" % len(polls)]
    expect(line_at(journal, polls[-1] + 1).startswith("FSOUND_IsPlaying("), "the song did not end by itself")
    stop = index_of(journal, r"FMUSIC_StopSong\(%s\)" % song)
    expect(stop < 0 or stop > polls[-1], "the song was stopped before its end")
    match = re.search(r"the song finished after (\d+) ms", out)
    expect(match and int(match.group(1)) >= SONG_MS - 100, "the song ended early: %s" % out)
    # The effect: a sample loaded from the file and played on a channel that was watched.
    sample_load = index_of(journal, re.escape('FSOUND_Sample_Load(0, "%s/short.wav", 0, 0, 0)' % media))
    play = index_of(journal, r"FSOUND_PlaySound\(-1, #\d+\)", max(sample_load, 0))
    expect(sample_load > polls[-1] and play > sample_load, "the effect was not loaded and played after the song")
    expect(index_of(journal, r"FSOUND_IsPlaying\(\d+\)", play) == play + 1, "the effect's channel was not watched")
    # The recording: a sample allocated, recorded into, then locked and written out.
    alloc = index_of(journal, r"FSOUND_Sample_Alloc\(-1, %d, \d+, %d, 255, 128, 255\)" % (RECORD_FRAMES, RECORD_RATE))
    record = index_of(journal, r"FSOUND_Record_StartSample\((#\d+), 0\)", max(alloc, 0))
    expect(alloc > play and record == alloc + 1, "the recording was not started after the effect")
    handle = re.search(r"#\d+", journal[record]).group(0) if record >= 0 else "?"
    lock = index_of(journal, re.escape("FSOUND_Sample_Lock(%s, 0, %d, &, &, &, &)" % (handle, RECORD_FRAMES * 2)))
    expect(lock > record and line_at(journal, lock + 1).startswith("FSOUND_Sample_Unlock(%s," % handle),
           "the recording was not written out")
    # The WAV file: half a second of the stand-in microphone's 440 Hz sine at half of full scale.
    wav = os.path.join(folder, "recording.wav")
    if not os.path.exists(wav):
        return failures + ["no WAV file was saved"]
    header, crossings, peak = sine_crossings(wav)
    expect(header == (b"RIFF", b"WAVE", b"fmt ", 1, 1, RECORD_RATE, 16, b"data", RECORD_FRAMES * 2,
                      36 + RECORD_FRAMES * 2), "WAV header %s" % (header,))
    expect(abs(crossings - 440) <= 4 and 16000 <= peak <= 16383,
           "the WAV file is not 0.5 s of a 440 Hz sine: %d sign changes, peak %d" % (crossings, peak))
    return failures


def refused(jukebox, media, folder):
    # With the engine refusing to start, the jukebox says so and quits: status 2, and the
    # journal holds the one call it made.
    status, out, err, journal = run(jukebox, media, folder, commands="fail FSOUND_Init")
    failures = []
    if status != 2 or "the sound engine did not start" not in err:
        failures.append("a refused start gave status %s:\n%s%s" % (status, out, err))
    if journal != ["FSOUND_Init(44100, 32, 0)"]:
        failures.append("a refused start left the journal %s" % journal)
    if os.path.exists(os.path.join(folder, "recording.wav")):
        failures.append("a refused start saved a recording")
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--media", required=True)
    parser.add_argument("jukebox", nargs="+")
    args = parser.parse_args()
    cases = (played, refused)
    with tempfile.TemporaryDirectory(prefix="jukebox-") as workdir:
        folders = [os.path.join(workdir, case.__name__) for case in cases]
        for folder in folders:
            os.mkdir(folder)
        with concurrent.futures.ThreadPoolExecutor(len(cases)) as pool:
            outcomes = list(pool.map(lambda c, f: c(args.jukebox, args.media, f), cases, folders))
    for case, failures in zip(cases, outcomes):
        print("%s: %s" % (case.__name__, "FAILED" if failures else "ok"))
        for what in failures:
            print("  FAIL:", what)
    return 1 if any(outcomes) else 0


if __name__ == "__main__":
    sys.exit(main())
