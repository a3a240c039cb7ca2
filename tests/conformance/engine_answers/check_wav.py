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
# Rate and byte rate (offsets 24 and 28), 16-bit stereo: 2147483647 * 2 * 16 is -32 in 32 bits,
# and so is -1 * 2 * 16; -32 / 8 is -4, 0xFFFFFFFC.
for name, rate, byte_rate in (("answers-rate-max.wav", 0x7FFFFFFF, 0xFFFFFFFC),
                              ("answers-rate-minus1.wav", 0xFFFFFFFF, 0xFFFFFFFC)):
    data = (folder / name).read_bytes() if (folder / name).exists() else b""
    header = (int.from_bytes(data[24:28], "little"), int.from_bytes(data[28:32], "little")) if len(data) >= 44 else None
    if header != (rate, byte_rate) or data[44:] != normal[44:]:
        problems.append(f"{name}: rate and byte rate {header}, not {(rate, byte_rate)}, or other data")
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
