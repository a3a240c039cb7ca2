#!/usr/bin/env python3
"""After wav.vsc: the files saved through odd locks are byte for byte the ordinary one, the
empty sample's file is its header alone, and no unfinished or refused file is left."""
import sys
from pathlib import Path

folder = Path(sys.argv[1])
problems = []
normal = (folder / "answers-normal.wav").read_bytes()
if len(normal) != 44 + 4000:
    problems.append(f"answers-normal.wav has {len(normal)} bytes, not 4044")
for name in ("answers-long.wav", "answers-split.wav", "answers-split0.wav"):
    path = folder / name
    if not path.exists() or path.read_bytes() != normal:
        problems.append(f"{name} differs from answers-normal.wav")
empty = folder / "answers-empty.wav"
if not empty.exists() or len(empty.read_bytes()) != 44:
    problems.append("answers-empty.wav is not a 44-byte header")
for name in ("answers-short.wav", "answers-null.wav", "answers-no-region.wav", "answers-2g-4.wav",
             "answers-2g.wav", "answers-4g.wav", "answers-16g.wav", "answers-no-rate.wav"):
    if (folder / name).exists():
        problems.append(f"{name} was left behind")
for problem in problems:
    print("FAIL: " + problem)
print("all saved files as expected" if not problems else f"{len(problems)} problem(s)")
sys.exit(1 if problems else 0)
