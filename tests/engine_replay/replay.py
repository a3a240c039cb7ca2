#!/usr/bin/env python3
"""Replay the real engine's transcripts against the stand-in engine and compare line by line.

usage:
  replay.py run --media DIR --work DIR --run RUN -- RUNNER...
        one run (e.g. fx@OUTPUT=2): its disagreements and its summary line. Fails on a fault of
        the replay itself (a line the runner could not parse, a missing medium, a runner that
        died), and on any disagreement if must_agree.txt lists the run.
  replay.py summary --media DIR --work DIR [--jobs N] -- RUNNER...
        every run of every case: a table and the totals. Fails if a run of must_agree.txt
        disagrees (or on a fault of the replay).
  replay.py compare REAL.txt STANDIN.txt RUN
        compare two transcripts of one run (the stand-in's as engine_replay printed it).

RUNNER is the engine_replay program with whatever runs it (wine under the Windows build).
"""
import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TRANSCRIPTS = os.path.join(HERE, "transcripts")
# Cases whose answers were written from the measurements' stated rules, not recorded: replayed
# and compared as the transcripts are.
RULES = os.path.join(HERE, "rules")
CASE_FOLDERS = (TRANSCRIPTS, RULES)
DELIBERATE = os.path.join(HERE, "deliberate.txt")
MUST_AGREE = os.path.join(HERE, "must_agree.txt")
sys.path.insert(0, HERE)
import loopback_server  # noqa: E402

# Timing lines (~): each number within this share of the real one, or within TIMING_SLACK.
TIMING_SHARE = 0.5
TIMING_SLACK = 2
# Close lines (%, in the written cases only): each number within this share of the written one
# (which gives the few digits the measurement reported), or within CLOSE_SLACK.
CLOSE_SHARE = 0.02
CLOSE_SLACK = 0.005
# Timing lines whose answer no tolerance bounds (the load of the measuring machine).
TIMING_SKIPPED_CALLS = ("FSOUND_GetCPUUsage",)
# Unmarked lines that read a clock once the script has slept are timing lines all the same, and
# take the timing tolerance: the real engine counts its clocks in whole mixing blocks (1024
# samples, 23.2 ms at 44.1 kHz: module times of 185, 232, 417, 905 ms are 8, 10, 18, 39 blocks),
# so two measured runs often read the same block although the reading depends on when the
# engine started to play; the stand-in starts at once on its virtual clock.
CLOCK_CALLS = ("FMUSIC_GetTime", "FMUSIC_GetRow", "FMUSIC_GetOrder", "FMUSIC_GetPattern", "FSOUND_Stream_GetTime",
               "FSOUND_Stream_GetPosition", "FSOUND_GetCurrentPosition", "FSOUND_Record_GetPosition",
               "FSOUND_CD_GetTrackTime")
# The spectrum's sum moves with timing even on unmarked lines.
SPECTRUM_SUM_SHARE = 0.5
# Hardware lines (!) are skipped, except in these cases: the measuring machine had no CD drive,
# and the runner takes the stand-in's drives away, so the CD case is compared line for line.
HARDWARE_COMPARED_CASES = ("cd",)
# A playing MIDI song's time is the measuring machine's: Wine has no MIDI synth, and the engine
# answered a timer value there once the song was started, marked or not. Runs on a MIDI file
# skip those readings as hardware lines.
MIDI_RUN = re.compile(r"@FILE=[^@]*\.mid$")
MIDI_HARDWARE_CALLS = ("FMUSIC_GetTime",)
# What a safe refusal answers in place of a crash or an unsafe read.
REFUSALS = ("0", "-1", "null", "void", '""')
# Names a case uses that must stay missing from the run's folder.
MISSING_ON_PURPOSE = re.compile(r"^missing\.")

LINE = re.compile(r"^(.) L(\d+) (.*)$")
TOKEN = re.compile(r'[^\s"]*"(?:[^"\\]|\\.)*"|\S+')
SUFFIX = re.compile(r"( \[err -?\d+\]| \[took \d+ ms\])+$")
HTTP_ADDRESS = re.compile(r"http://127\.0\.0\.1:\d+")
NUMBER = re.compile(r"^-?\d+(\.\d+)?(e[-+]?\d+)?$")


def split_runs(text):
    """engine_replay's output: {run: [lines]} from its '== RUN' headers."""
    runs, current = {}, None
    for line in text.splitlines():
        if line.startswith("== "):
            current = line[3:].strip()
            runs[current] = []
        elif current is not None:
            runs[current].append(line)
    return runs


def parse_transcript(lines):
    """{line number: (mark, text, answer)} for numbered lines; answer None for comments."""
    parsed = {}
    for line in lines:
        m = LINE.match(line)
        if not m:
            continue
        mark, number, rest = m.group(1), int(m.group(2)), m.group(3)
        text, sep, answer = rest.partition(" -> ")
        # The loopback server's port changes from run to run, in calls and in answers alike.
        parsed[number] = (mark, HTTP_ADDRESS.sub("{HTTP}", text),
                          HTTP_ADDRESS.sub("{HTTP}", SUFFIX.sub("", answer)) if sep else None)
    return parsed


def load_deliberate():
    """{(run, line): reason} from deliberate.txt ("RUN Lnn reason")."""
    found = {}
    with open(DELIBERATE) as f:
        for raw in f:
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            run, where, *reason = line.split(None, 2)
            if not where.startswith("L"):
                raise SystemExit("deliberate.txt: %r: RUN Lnn reason" % raw.strip())
            found[(run, int(where[1:]))] = reason[0] if reason else ""
    return found


def load_must_agree():
    with open(MUST_AGREE) as f:
        return [l.strip() for l in f if l.strip() and not l.lstrip().startswith("#")]


def is_refusal(answer):
    tokens = TOKEN.findall(answer)
    return bool(tokens) and tokens[0] in REFUSALS and all(t.endswith("=unset") for t in tokens[1:])


def within(real, ours, share, slack):
    return abs(real - ours) <= max(slack, share * abs(real))


def timing_agrees(real, ours, share=TIMING_SHARE, slack=TIMING_SLACK):
    rt, ot = TOKEN.findall(real), TOKEN.findall(ours)
    if len(rt) != len(ot):
        return False
    for r, o in zip(rt, ot):
        rn, _, rv = r.rpartition("=")
        on, _, ov = o.rpartition("=")
        if rn != on:
            return False
        if NUMBER.match(rv) and NUMBER.match(ov):
            if not within(float(rv), float(ov), share, slack):
                return False
        elif rv != ov:
            return False
    return True


SPECTRUM = re.compile(r"^array nonzero=(\d+) max=(\S+) at (\d+) sum=(\S+)$")


def spectrum_agrees(real, ours):
    r, o = SPECTRUM.match(real), SPECTRUM.match(ours)
    if not r or not o:
        return False
    if r.group(1, 2, 3) != o.group(1, 2, 3):
        return False
    return within(float(r.group(4)), float(o.group(4)), SPECTRUM_SUM_SHARE, 1e-6)


class Comparison:
    def __init__(self, run):
        self.run = run
        self.agree = self.compared = self.timing = self.clock = self.close = self.timing_skipped = self.hardware = 0
        self.deliberate = 0
        self.differences = []   # printed lines
        self.faults = []        # faults of the replay itself

    def differ(self, number, real, ours, why=""):
        self.differences.append("%s L%d: real %s | stand-in %s%s" % (self.run, number, real, ours, why))

    def summary(self):
        close = " and %d written close readings" % self.close if self.close else ""
        return ("%d of %d lines agree (%d timing lines, %d unmarked clock readings%s compared within tolerance, "
                "%d timing lines skipped, %d hardware lines skipped, %d deliberate differences)"
                % (self.agree, self.compared, self.timing, self.clock, close, self.timing_skipped, self.hardware,
                   self.deliberate))

    @property
    def agrees(self):
        return not self.differences and not self.faults


HANDLE = re.compile(r'(?<![\w"])h(\d+)(?![\w"])')
KEPT = re.compile(r"^\$(\w+) = ")
# Calls after which the handle they are given is gone: the engine may hand out the same
# address again for something new. FSOUND_Close ends every handle.
FREEING = re.compile(r"^(?:FSOUND_Sample_Free|FSOUND_Stream_Close|FMUSIC_FreeSong)\(\$(\w+)\)$")


class HandleNames:
    """One side's handle names, renumbered by first appearance on the lines compared.

    The two sides' names then match where their handles do, also when one side met a handle
    the other did not (a deliberate line, where only the real engine answers from junk memory)
    or when the real engine hands out a freed handle's address again for a new object.
    """

    def __init__(self):
        self.names, self.kept, self.count = {}, {}, 0

    def rename(self, text, answer):
        def one(m):
            name = m.group(0)
            if name not in self.names:
                self.count += 1
                self.names[name] = "h%d" % self.count
            return self.names[name]
        renamed = HANDLE.sub(one, answer)
        kept = KEPT.match(text)
        first = answer.split(" ", 1)[0]
        if kept and HANDLE.fullmatch(first):
            self.kept[kept.group(1)] = first
        return renamed

    def after(self, text):
        if text == "FSOUND_Close()":
            self.names.clear()
            return
        freed = FREEING.match(text)
        if freed:
            self.names.pop(self.kept.get(freed.group(1)), None)


def compare(run, real_lines, our_lines, deliberate, sleeps=()):
    """SLEEPS: the line numbers of the script's sleeps (they print nothing)."""
    c = Comparison(run)
    first_sleep = min(sleeps, default=None)
    real, ours = parse_transcript(real_lines), parse_transcript(our_lines)
    first_play = min((n for n, (_, text, _) in real.items() if text.startswith("FMUSIC_PlaySong(")), default=None)
    real_names, our_names = HandleNames(), HandleNames()
    for number, (_, _, answer) in ours.items():
        if answer is not None and answer.startswith("error: "):
            c.faults.append("%s L%d: the runner could not replay the line: %s" % (run, number, answer))
    for number, (mark, text, answer) in sorted(real.items()):
        if answer is None:
            continue
        mine = ours.get(number)
        if mark == "!" and case_of(run) not in HARDWARE_COMPARED_CASES:
            c.hardware += 1
            continue
        call = text.split("=", 1)[-1].strip() if text.startswith("$") else text
        if MIDI_RUN.search(run) and call.startswith(MIDI_HARDWARE_CALLS) and first_play is not None \
                and number > first_play:
            c.hardware += 1
            continue
        if mark == "~" and call.startswith(TIMING_SKIPPED_CALLS):
            c.timing_skipped += 1
            continue
        c.compared += 1
        if mine is None or mine[2] is None:
            c.differ(number, answer, "(no answer)")
            continue
        if mine[1] != text:
            c.faults.append("%s L%d: the runner replayed %r for %r" % (run, number, mine[1], text))
            continue
        got = mine[2]
        if (run, number) in deliberate or answer.startswith("!CRASH"):
            # A handle first met here gets no name on either side.
            for names in (real_names, our_names):
                names.after(text)
            if (run, number) in deliberate:
                c.deliberate += 1
            if is_refusal(got):
                c.agree += 1
            elif (run, number) in deliberate:
                c.differ(number, answer, got, " (deliberate: the stand-in must refuse)")
            else:
                c.differ(number, answer, got, " (the stand-in must refuse)")
            continue
        real_answer, our_answer = real_names.rename(text, answer), our_names.rename(text, got)
        for names in (real_names, our_names):
            names.after(text)
        if mark == "~":
            c.timing += 1
            ok = timing_agrees(real_answer, our_answer)
        elif mark == "%":
            c.close += 1
            ok = timing_agrees(real_answer, our_answer, CLOSE_SHARE, CLOSE_SLACK)
        elif first_sleep is not None and number > first_sleep and call.startswith(CLOCK_CALLS):
            c.clock += 1
            ok = timing_agrees(real_answer, our_answer)
        elif answer.startswith("array "):
            ok = spectrum_agrees(answer, got)
        else:
            ok = real_answer == our_answer
        if ok:
            c.agree += 1
        else:
            c.differ(number, answer, got)
    for number, (_, _, answer) in sorted(ours.items()):
        if answer is not None and number not in real:
            c.differ(number, "(no line)", answer)
    return c


def case_of(run):
    return run.split("@", 1)[0]


def case_file(case):
    """The case's script, in whichever folder holds it."""
    for folder in CASE_FOLDERS:
        path = os.path.join(folder, case + ".ecs")
        if os.path.isfile(path):
            return path
    return os.path.join(TRANSCRIPTS, case + ".ecs")


def real_file(run):
    return os.path.join(os.path.dirname(case_file(case_of(run))), run + ".txt")


def case_runs():
    """Every run that has a real transcript, case by case."""
    runs, folder_of = {}, {}
    for folder in CASE_FOLDERS:
        for name in sorted(os.listdir(folder)):
            if name.endswith(".txt"):
                case = case_of(name[:-4])
                if folder_of.setdefault(case, folder) != folder:
                    raise SystemExit("the case %s is in both %s and %s" % (case, folder_of[case], folder))
                runs.setdefault(case, []).append(name[:-4])
    return runs


QUOTED = re.compile(r'"((?:[^"\\]|\\.)*)"')


def media_names(run):
    """File names the run's calls pass to the engine (each-values substituted)."""
    with open(case_file(case_of(run))) as f:
        text = f.read()
    for part in run.split("@")[1:]:
        name, _, value = part.partition("=")
        text = text.replace("{%s}" % name, value)
    names = set()
    for line in text.splitlines():
        if line.lstrip().startswith("#"):
            continue
        for q in QUOTED.findall(line):
            if q and "/" not in q and "\\" not in q and ":" not in q and "." in q:
                names.add(q)
    return sorted(names)


def prepare_folder(runs, media, work):
    """A fresh folder holding the media the runs name; the names that must stay missing stay so."""
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    faults = []
    for run in runs:
        for name in media_names(run):
            if MISSING_ON_PURPOSE.match(name):
                continue
            source = os.path.join(media, name)
            if not os.path.isfile(source):
                faults.append("%s: the medium %s is not among the fixtures (%s)" % (run, name, media))
            elif not os.path.exists(os.path.join(work, name)):
                shutil.copyfile(source, os.path.join(work, name))
    return faults


def replay(runner, case, work, media, only=None):
    """Run the case (or one run of it) in WORK; returns ({run: lines}, fault or None)."""
    ecs = case_file(case)
    command = list(runner) + [ecs]
    if only:
        command += ["--run", only]
    server = None
    with open(ecs) as f:
        if "{HTTP}" in f.read():
            server, url = loopback_server.start(os.path.join(media, "tagged.ogg"))
            command += ["--http", url]
    try:
        done = subprocess.run(command, cwd=work, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
    finally:
        if server:
            server.shutdown()
            server.server_close()
    output = done.stdout.decode("latin-1")
    with open(os.path.join(work, "stand-in.txt"), "w", encoding="latin-1") as f:
        f.write(output)
    fault = None
    if done.returncode != 0:
        fault = "%s: engine_replay ended with %d: %s" % (only or case, done.returncode,
                                                          done.stderr.decode("latin-1").strip()[-2000:])
    return split_runs(output), fault


def read_lines(path):
    with open(path, encoding="latin-1") as f:
        return f.read().splitlines()


def sleep_lines(run):
    with open(case_file(case_of(run))) as f:
        return [n for n, line in enumerate(f, 1) if line.split(None, 1)[:1] == ["sleep"]]


def compare_run(run, lines, deliberate):
    return compare(run, read_lines(real_file(run)), lines, deliberate, sleep_lines(run))


def command_run(args):
    run = args.run
    if not os.path.isfile(real_file(run)):
        print("no real transcript for %s" % run)
        return 2
    work = os.path.join(args.work, run)
    faults = prepare_folder([run], args.media, work)
    outputs, fault = replay(args.runner, case_of(run), work, args.media, only=run)
    if fault:
        faults.append(fault)
    c = compare_run(run, outputs.get(run, []), load_deliberate())
    faults += c.faults
    for line in c.differences:
        print(line)
    for line in faults:
        print("FAULT " + line)
    print("%s: %s" % (run, c.summary()))
    print("(the stand-in's transcript: %s)" % os.path.join(work, "stand-in.txt"))
    if faults:
        return 1
    if run in load_must_agree() and c.differences:
        print("%s must agree (must_agree.txt) and does not" % run)
        return 1
    return 0


def command_summary(args):
    deliberate, must = load_deliberate(), load_must_agree()
    all_runs = case_runs()
    known = {r for runs in all_runs.values() for r in runs}
    faults = ["must_agree.txt names %s, which has no real transcript" % r for r in must if r not in known]

    def one_case(item):
        case, runs = item
        work = os.path.join(args.work, "summary", case)
        case_faults = prepare_folder(runs, args.media, work)
        outputs, fault = replay(args.runner, case, work, args.media)
        if fault:
            case_faults.append(fault)
        return [compare_run(run, outputs.get(run, []), deliberate) for run in runs], case_faults

    results = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for comparisons, case_faults in pool.map(one_case, sorted(all_runs.items())):
            results += comparisons
            faults += case_faults
    width = max(len(c.run) for c in results)
    print("%-*s  %9s  %6s  %6s  %6s  %8s  %10s" % (width, "run", "agree", "timing", "clock", "t-skip", "hardware",
                                                 "deliberate"))
    # The measured transcripts' count stands apart from the written cases'.
    written = {r for case, runs in all_runs.items() if os.path.dirname(case_file(case)) == RULES for r in runs}
    totals = {"measured": Comparison("measured"), "written": Comparison("written"), "all": Comparison("all")}
    failing = []
    for c in results:
        listed = c.run in must
        print("%-*s  %4d/%-4d  %6d  %6d  %6d  %8d  %10d%s" % (width, c.run, c.agree, c.compared, c.timing, c.clock,
                                                             c.timing_skipped, c.hardware, c.deliberate,
                                                             "  must agree" if listed else ""))
        for total in (totals["written" if c.run in written else "measured"], totals["all"]):
            for name in ("agree", "compared", "timing", "clock", "close", "timing_skipped", "hardware", "deliberate"):
                setattr(total, name, getattr(total, name) + getattr(c, name))
        faults += c.faults
        if listed and not c.agrees:
            failing.append(c)
    for kind, label in (("measured", "the real engine's transcripts"), ("written", "the written cases (rules/)")):
        runs = [c for c in results if (c.run in written) == (kind == "written")]
        agreeing = sum(1 for c in runs if not c.differences)
        print("%s: %d of %d runs agree fully; %s" % (label, agreeing, len(runs), totals[kind].summary()))
    print("all runs: %d of %d agree fully; %s" % (sum(1 for c in results if not c.differences), len(results),
                                                   totals["all"].summary()))
    for c in failing:
        print("%s must agree and does not:" % c.run)
        for line in c.differences:
            print("  " + line)
    for line in faults:
        print("FAULT " + line)
    return 1 if failing or faults else 0


def command_compare(args):
    known = os.path.isfile(case_file(case_of(args.run)))
    c = compare(args.run, read_lines(args.real), read_lines(args.standin), load_deliberate(),
                sleep_lines(args.run) if known else ())
    for line in c.differences:
        print(line)
    for line in c.faults:
        print("FAULT " + line)
    print("%s: %s" % (args.run, c.summary()))
    return 0 if c.agrees else 1


def main():
    argv = sys.argv[1:]
    runner = []
    if "--" in argv:
        at = argv.index("--")
        argv, runner = argv[:at], argv[at + 1:]
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    one = sub.add_parser("run")
    one.add_argument("--media", required=True)
    one.add_argument("--work", required=True)
    one.add_argument("--run", required=True)
    every = sub.add_parser("summary")
    every.add_argument("--media", required=True)
    every.add_argument("--work", required=True)
    every.add_argument("--jobs", type=int, default=2)
    two = sub.add_parser("compare")
    two.add_argument("real")
    two.add_argument("standin")
    two.add_argument("run")
    args = parser.parse_args(argv)
    args.runner = runner
    if args.command != "compare" and not runner:
        parser.error("the runner goes after --")
    if args.command == "compare":
        return command_compare(args)
    # The media and the runner's output folder, whatever folder the test starts in.
    args.media = os.path.abspath(args.media)
    args.work = os.path.abspath(args.work)
    # The runner starts in the run's folder: a program named relative to here must still be found.
    args.runner = [os.path.abspath(a) if os.sep in a and os.path.exists(a) else a for a in runner]
    return command_run(args) if args.command == "run" else command_summary(args)


if __name__ == "__main__":
    sys.exit(main())
