#!/usr/bin/env python3
"""Write pathological modules that seed the player's fuzz target, in each format: songs that
never move on (pattern loops on two channels that restart each other, a jump to their own
order, pattern delays on every row, speed 1 at the fastest tempo) and songs as slow as the
formats allow (speed 255 at the slowest tempo, the longest delays, retriggers and note delays
past the row's end). The player must render each in bounded time per frame.

usage: make_player_seeds.py OUTPUT_DIR
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tracker_reference", "fixtures"))
import module_writers as w  # noqa: E402

# Effects in each format's own numbering: MOD/XM numbers, S3M/IT letters.
EFFECTS = {
    "pt": dict(speed=(0xF, 0x01), fastest=(0xF, 0xFF), slowest_tempo=(0xF, 0x20), slowest_speed=(0xF, 0x1F),
               loop_start=(0xE, 0x60), loop_back=(0xE, 0x6F), delay=(0xE, 0xEF), jump=(0xB, 0x00),
               brk=(0xD, 0x00), retrigger=(0xE, 0x91), note_delay=(0xE, 0xDF), cut=(0xE, 0xCF)),
    "st": dict(speed=("A", 0x01), fastest=("T", 0xFF), slowest_tempo=("T", 0x20), slowest_speed=("A", 0xFF),
               loop_start=("S", 0xB0), loop_back=("S", 0xBF), delay=("S", 0xEF), jump=("B", 0x00),
               brk=("C", 0x00), retrigger=("Q", 0x01), note_delay=("S", 0xDF), cut=("S", 0xCF)),
}


def cell(fmt, what, note=None, ins=0):
    effect, param = EFFECTS["pt" if fmt in ("mod", "xm") else "st"][what]
    return w.Cell(note=note, ins=ins, fx=effect, param=param)


def loops(fmt, rows):
    """Loops that restart each other, delays on every row, and a jump back to the same order."""
    p = {(0, 0): cell(fmt, "speed", note=0, ins=1), (0, 1): cell(fmt, "fastest"), (0, 2): cell(fmt, "loop_start"),
         (0, 3): cell(fmt, "delay"),
         (1, 2): cell(fmt, "loop_back"), (1, 3): cell(fmt, "loop_start"), (1, 0): cell(fmt, "retrigger", note=12, ins=1),
         (2, 3): cell(fmt, "loop_back"), (2, 2): cell(fmt, "loop_start"), (2, 1): cell(fmt, "delay"),
         (3, 0): cell(fmt, "jump"), (3, 1): cell(fmt, "brk"), (3, 2): cell(fmt, "loop_back")}
    for row in range(4, rows):
        p[(row, 3)] = cell(fmt, "delay")
    return [p], [0, 0]


def slow(fmt, rows):
    """The slowest speed and tempo, the longest delays, note events past the row's end."""
    p = {(0, 0): cell(fmt, "slowest_speed", note=0, ins=1), (0, 1): cell(fmt, "slowest_tempo"),
         (0, 2): cell(fmt, "delay"), (1, 0): cell(fmt, "note_delay", note=7, ins=1), (1, 1): cell(fmt, "cut"),
         (2, 0): cell(fmt, "retrigger", note=12, ins=1), (2, 1): cell(fmt, "delay")}
    return [p], [0]


def write(fmt, name, make, outdir):
    rows = 64 if fmt in ("mod", "s3m") else 32
    patterns, orders = make(fmt, rows)
    song = w.Song(name=name, rows=rows, patterns=patterns, orders=orders,
                  samples=[w.Sample(w.sine(32, 256, 0.8), loop=(0, 256))],
                  instruments=[w.Instrument(volume_envelope=w.Envelope([(0, 64), (4, 32)], sustain=1), fadeout=64)]
                  if fmt in ("xm", "it") else [])
    data = {"mod": w.write_mod, "s3m": w.write_s3m, "xm": w.write_xm, "it": w.write_it}[fmt](song)
    with open(os.path.join(outdir, "%s-%s.%s" % (name, fmt, fmt)), "wb") as f:
        f.write(data)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    os.makedirs(sys.argv[1], exist_ok=True)
    for fmt in ("mod", "s3m", "xm", "it"):
        write(fmt, "endless-loops", loops, sys.argv[1])
        write(fmt, "slowest", slow, sys.argv[1])


if __name__ == "__main__":
    main()
