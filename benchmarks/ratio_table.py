#!/usr/bin/env python3
"""What the library adds to the engine calls it makes: one table of ratios (export / direct).

usage: ratio_table.py BIN_FOLDER

Runs boundary_count under callgrind (instructions per call, where wall-clock noise would hide
a few instructions) and boundary_benchmark (wall-clock time per call, Google Benchmark), both
on the stand-in engine with its journal off, and prints each pair of boundary_pairs.h in one
table; then the engine's mixer beside a plain loop of additions (mixer_benchmark). Speed is
printed here, never asserted.
"""
import glob
import json
import os
import subprocess
import sys
import tempfile

CALLS = 1000  # boundary_count.cpp: calls of each side of each pair
REQUEST = "desc: Trigger: Client Request: "


def instructions(bin_folder, workdir):
    """Pair name -> {"export": Ir per call, "direct": Ir per call}."""
    out = os.path.join(workdir, "callgrind.out")
    subprocess.run(["valgrind", "--tool=callgrind", "--instr-atstart=no", "--callgrind-out-file=" + out,
                    os.path.join(bin_folder, "boundary_count")],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    counts = {}
    for dump in glob.glob(out + ".*"):
        name = total = None
        with open(dump) as lines:
            for line in lines:
                if line.startswith(REQUEST):
                    name = line[len(REQUEST):].strip()
                elif line.startswith("totals: "):
                    total = int(line.split()[1])
        if name and total is not None and "|" in name:
            pair, side = name.rsplit("|", 1)
            counts.setdefault(pair, {})[side] = total / CALLS
    return counts


def times(bin_folder, workdir):
    """Pair name -> {"export": ns per call, "direct": ns per call}; and the other benchmarks."""
    out = os.path.join(workdir, "benchmark.json")
    # The console report is not wanted: the table below shows the same figures.
    subprocess.run([os.path.join(bin_folder, "boundary_benchmark"), "--benchmark_out=" + out,
                    "--benchmark_out_format=json"], check=True, capture_output=True)
    scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}
    found, others = {}, {}
    for run in json.load(open(out))["benchmarks"]:
        ns = run["real_time"] * scale[run["time_unit"]]
        if "/" in run["name"] and run["name"].rsplit("/", 1)[1] in ("export", "direct"):
            pair, side = run["name"].rsplit("/", 1)
            found.setdefault(pair, {})[side] = ns
        else:
            others[run["name"]] = ns
    return found, others


def shown_time(ns):
    for unit, size in (("ms", 1e6), ("us", 1e3)):
        if ns >= size:
            return "%.2f %s" % (ns / size, unit)
    return "%.1f ns" % ns


def mixer_table(bin_folder, workdir):
    """The mixer against plain additions: 10 s of sound at 44.1 kHz per run (mixer_benchmark)."""
    program = os.path.join(bin_folder, "mixer_benchmark")
    if not os.path.exists(program):
        return
    out = os.path.join(workdir, "mixer.json")
    subprocess.run([program, "--benchmark_out=" + out, "--benchmark_out_format=json"], check=True,
                   capture_output=True)
    scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}
    ns = {run["name"]: run["real_time"] * scale[run["time_unit"]] for run in json.load(open(out))["benchmarks"]}
    sound_ns = 10e9
    rows = [("mixer, 10 s at 44.1 kHz", "time", "core share", "per channel-sample", "plain add", "ratio")]
    for name, mixed in ns.items():
        if not name.startswith("Mix/"):
            continue
        channels = int(name.split("/")[1])
        plain = ns.get("PlainAdd/%d" % channels)
        per = mixed / (channels * 441000)
        rows.append(("%d channel%s" % (channels, "" if channels == 1 else "s"), shown_time(mixed),
                     "%.3f %%" % (100 * mixed / sound_ns), "%.2f ns" % per,
                     "%.2f ns" % (plain / (channels * 441000)) if plain else "-",
                     "%.1f" % (mixed / plain) if plain else "-"))
    print()
    widths = [max(len(row[i]) for row in rows) for i in range(len(rows[0]))]
    for n, row in enumerate(rows):
        print("  ".join(cell.ljust(w) if i == 0 else cell.rjust(w) for i, (cell, w) in enumerate(zip(row, widths))))
        if n == 0:
            print("  ".join("-" * w for w in widths))
    print("core share: render time over the 10 s of sound it made (one core); ratio: mixer / plain add.")
    song = [(name, ns.get(name)) for name in ("SongMixed", "SongPlayerAlone", "SongUnmixed", "ClockAlone")]
    if all(value for _, value in song):
        mixed, alone, unmixed, clock = (value for _, value in song)
        print()
        print("a tracker song, 10 s at 44.1 kHz: through the mixer %s, its player alone %s (ratio %.2f);"
              % (shown_time(mixed), shown_time(alone), mixed / alone))
        print("moved on by the virtual clock unmixed %s, the clock with nothing playing %s (%.3f %% of the sound's time)"
              % (shown_time(unmixed), shown_time(clock), 100 * unmixed / sound_ns))


def main():
    bin_folder = sys.argv[1]
    os.environ["VORN_STANDIN_JOURNAL"] = "off"
    with tempfile.TemporaryDirectory(prefix="vorn-bench-") as workdir:
        os.environ["BENCH_OUTPUT"] = workdir
        counted = instructions(bin_folder, workdir)
        timed, others = times(bin_folder, workdir)

    rows = [("export / direct", "Ir export", "Ir direct", "Ir ratio", "time export", "time direct", "time ratio")]
    for pair, t in timed.items():
        c = counted.get(pair)
        ir = ("%.0f" % c["export"], "%.0f" % c["direct"], "%.2f" % (c["export"] / c["direct"])) if c else ("-",) * 3
        rows.append((pair,) + ir + (shown_time(t["export"]), shown_time(t["direct"]),
                                    "%.2f" % (t["export"] / t["direct"])))
    for name, ns in others.items():
        rows.append((name, "-", "-", "-", shown_time(ns), "-", "-"))
    widths = [max(len(row[i]) for row in rows) for i in range(len(rows[0]))]
    for n, row in enumerate(rows):
        print("  ".join(cell.ljust(w) if i == 0 else cell.rjust(w) for i, (cell, w) in enumerate(zip(row, widths))))
        if n == 0:
            print("  ".join("-" * w for w in widths))
    print("Ir: instructions per call (callgrind, %d calls); time: wall clock per call (Google Benchmark)." % CALLS)
    with tempfile.TemporaryDirectory(prefix="vorn-bench-") as workdir:
        mixer_table(bin_folder, workdir)


if __name__ == "__main__":
    main()
