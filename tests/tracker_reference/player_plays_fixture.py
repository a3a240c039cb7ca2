#!/usr/bin/env python3
"""The effect fixtures' own measurements on our player's sound.

usage: player_plays_fixture.py COMPARE_MODULE FIXTURES_DIR KNOWN_LIST NAME...

For each fixture NAME: compare_module --wav --stereo renders it with tracker::Player (as long as
libopenmpt plays it), and check_fixtures.py --wav measures that render as it measures
libopenmpt's (pitch, level, balance, tones at the fixture's times, its tolerances unchanged).
Exit 0 when every one passes, 1 when one fails, 77 (skipped) when every failure is listed in
KNOWN_LIST (a line: the file name, then why); a listed fixture that passes is a failure, so the
list cannot go stale.
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "fixtures", "check_fixtures.py")


def read_known(path):
    known = {}
    with open(path) as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith("#"):
                name, _, why = line.partition(" ")
                known[name] = why.strip()
    return known


def plays(compare_module, folder, name, scratch):
    """Returns (passed, what check_fixtures printed)."""
    prefix = os.path.join(scratch, os.path.splitext(name)[0])
    subprocess.run([compare_module, "--wav", prefix, "--stereo", os.path.join(folder, name)], check=True)
    check = subprocess.run([sys.executable, CHECK, "--wav", prefix + "-player.wav", folder, name],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return check.returncode == 0, check.stdout


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    compare_module, folder, known_path, names = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    known = read_known(known_path)
    failed = excused = 0
    with tempfile.TemporaryDirectory() as scratch:
        for name in names:
            ok, report = plays(compare_module, folder, name, scratch)
            if ok and name in known:
                print("FAIL %s passes now: take it out of %s" % (name, os.path.basename(known_path)))
                failed += 1
            elif ok:
                print("ok   %s" % name)
            elif name in known:
                print("known %s: %s" % (name, known[name]))
                excused += 1
            else:
                print("FAIL %s" % name)
                failed += 1
            for line in report.splitlines():
                print("     " + line)
    if failed:
        return 1
    return 77 if excused else 0


if __name__ == "__main__":
    sys.exit(main())
