#!/usr/bin/env python3
"""The stand-in engine's settings from the environment, through the host runner on one build.

usage: check_settings.py --fixtures DIR --library LIB -- RUNNER...

RUNNER is the command that starts vorn_run (under Wine for the Windows build); the script runs
it several times, each with other VORN_STANDIN_* settings, and checks what the library reports,
what the engine writes to standard error and what it leaves in a journal file.
"""
import argparse
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile
import time

SETTINGS = ("VORN_STANDIN_CLOCK", "VORN_STANDIN_JOURNAL", "VORN_STANDIN_COMMANDS", "VORN_STANDIN_MIX_WAV")


class Check:
    """One case: its own folder, and what failed in it."""

    def __init__(self, runner, library, fixtures, workdir):
        self.runner, self.library, self.fixtures, self.workdir = runner, library, fixtures, workdir
        self.failures = []

    def expect(self, condition, what):
        if not condition:
            self.failures.append(what)

    def start(self, script, settings, check):
        path = os.path.join(self.workdir, "script.vsc")
        with open(path, "w") as out:
            out.write(script)
        env = {k: v for k, v in os.environ.items() if k not in SETTINGS}
        env.update(settings, FIXTURES=self.fixtures)
        command = self.runner + (["--check"] if check else []) + [self.library, path]
        return subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def run(self, script, settings, check=True):
        process = self.start(script, settings, check)
        out, err = process.communicate(timeout=120)
        if check:
            self.expect(process.returncode == 0, "script failed with %s:\n%s%s" % (settings, out, err))
        return out, reports(err)


def reports(stderr):
    """The stand-in's reports on standard error (Wine may add lines of its own)."""
    return [line for line in stderr.splitlines() if line.startswith("fmod stand-in:")]


def results(out):
    """Printed results of a run without --check: export name -> its last result text."""
    found = {}
    for line in out.splitlines():
        match = re.match(r"(\w+)\(.*\) = (.*)$", line)
        if match:
            found[match.group(1)] = match.group(2)
    return found


def start_commands(check):
    # '|' and line breaks separate commands; ';' stays inside a list of driver names.
    commands = ("fail FSOUND_Init | drivers Alpha;Beta Gamma|record-drivers Mic\n"
                "cd insert E 1000,2000,3000|answer FSOUND_GetOutputRate 22050|")
    per_start = """
VORN_I_Init(0, 0, 0, 0, 0, 0) = 0
VORN_B_SetOutput(1) = 1
VORN_I_NumDrivers() = 2
VORN_I_DriverName(1) = "Beta Gamma"
VORN_R_NumDrivers() = 0
VORN_FMOD_GetHz() = 22050
@engine restore FSOUND_Init
VORN_I_Init(0, 0, 0, 0, 0, 0) = 1
# Recording devices exist while the engine is started (wave output: the machine's own only).
VORN_R_NumDrivers() = 1
VORN_R_DriverName(0) = "Mic"
VORN_CD_SetDrive("E") = 0
VORN_CD_NumTracks() = 3
VORN_I_Close() = 0
"""
    # A reset brings the engine back as it was loaded: with the same settings.
    script = per_start + "@engine reset\n" + per_start
    _, errors = check.run(script, {"VORN_STANDIN_COMMANDS": commands})
    check.expect(errors == [], "start commands reported errors: %s" % errors)


def malformed(check):
    # Each bad value is reported once and ignored; the good command among them still applies.
    settings = {
        "VORN_STANDIN_CLOCK": "sometimes",
        "VORN_STANDIN_JOURNAL": os.path.join(check.workdir, "no such folder", "journal.txt"),
        "VORN_STANDIN_COMMANDS": "fail|warp 9|advance 100|answer FSOUND_GetVersion three|drivers Only one",
    }
    script = """
VORN_I_Init(0, 0, 0, 0, 0, 0) = 1
> FSOUND_Init(44100, 64, 0)
VORN_I_NumDrivers() = 2
@sleep 100
@engine clock = "0"
@engine reset
VORN_FMOD_Version() = 3.75
VORN_B_SetOutput(1) = 1
VORN_I_DriverName(0) = "Only one"
"""
    _, errors = check.run(script, settings)
    expected = ["VORN_STANDIN_CLOCK=\"sometimes\"", "VORN_STANDIN_JOURNAL=", "VORN_STANDIN_COMMANDS=\"fail\"",
                "VORN_STANDIN_COMMANDS=\"warp 9\"", "VORN_STANDIN_COMMANDS=\"advance 100\"",
                "VORN_STANDIN_COMMANDS=\"answer FSOUND_GetVersion three\""]
    check.expect(len(errors) == len(expected), "expected %d reports, got %s" % (len(expected), errors))
    for text in expected:
        check.expect(sum(text in line for line in errors) == 1, "not reported exactly once: %s in %s" % (text, errors))


def clock(check):
    # A stream, a CD track, an effect (half a second) and a recording, then a pause in real time;
    # then an internet stream, which connects and buffers for about 600 ms.
    script = """
VORN_I_Init(0, 0, 0, 0, 0, 0)
VORN_C_Play("${FIXTURES}/tone.wav", 10, 0, 0)
VORN_CD_Play(1)
VORN_SFX_Load(0, "${FIXTURES}/short.wav", 0)
VORN_SFX_Play(0, 0) -> $channel
VORN_R_New(44100, 44100, 255, 128, 2)
VORN_R_Start(0)
@sleep 800
VORN_C_Time()
VORN_CD_TrackTime(0)
VORN_C_IsPlaying($channel)
VORN_R_Position()
@engine station shoutcast
VORN_C_Play("http://radio.example/live", 10, 0, 0)
@sleep 800
VORN_Net_Status(1)
"""
    for value, moving in (("real", True), ("virtual", False)):
        begun = time.monotonic()
        out, errors = check.run(script, {"VORN_STANDIN_CLOCK": value}, check=False)
        elapsed_ms = (time.monotonic() - begun) * 1000
        got = results(out)
        check.expect(errors == [], "clock %r reported %s" % (value, errors))
        stream_ms = float(got.get("VORN_C_Time", "nan"))
        cd_ms = float(got.get("VORN_CD_TrackTime", "nan"))
        effect = got.get("VORN_C_IsPlaying")
        frames = float(got.get("VORN_R_Position", "nan"))
        net = got.get("VORN_Net_Status")
        if moving:
            # At least the pause has passed (less the engine's mixing latency, under 70 ms), and
            # no more than the whole run took.
            check.expect(730 <= stream_ms <= elapsed_ms, "stream time %s after 800 ms (run %d ms)" % (stream_ms, elapsed_ms))
            check.expect(800 <= cd_ms <= elapsed_ms, "CD track time %s after 800 ms" % cd_ms)
            check.expect(effect == "0", "a half-second effect still plays after 800 ms: %s" % effect)
            check.expect(790 * 44.1 <= frames <= 44100, "recording position %s after 800 ms" % frames)
            check.expect(net == "3", "an internet stream is not ready after 800 ms: %s" % net)
        else:
            check.expect((stream_ms, cd_ms, effect, frames, net) == (0, 0, "1", 0, "1"),
                         "clock %r moved without a command: %s" % (value, got))


def journal_file(check):
    path = os.path.join(check.workdir, "journal.txt")
    with open(path, "w") as out:
        out.write("a line from an earlier run\n")
    script = """
VORN_I_Init(0, 0, 0, 0, 0, 0) = 1
VORN_FMOD_GetHz() = 44100
@sleep 2000
VORN_I_Close() = 0
"""
    calls = ["FSOUND_Init(44100, 64, 0)", "FSOUND_GetOutputRate()"]
    process = check.start(script, {"VORN_STANDIN_JOURNAL": path}, True)
    # Each call is in the file as soon as it is made, while the host still runs.
    seen_while_running = False
    while process.poll() is None and not seen_while_running:
        with open(path) as journal:
            seen_while_running = journal.read().splitlines()[1:] == calls
        time.sleep(0.05)
    out, err = process.communicate(timeout=120)
    check.expect(process.returncode == 0, "journal-file script failed:\n%s%s" % (out, err))
    check.expect(seen_while_running, "the calls were not in the journal file while the host ran")
    with open(path, "rb") as journal:
        lines = journal.read().decode().split("\n")
    check.expect(lines == ["a line from an earlier run"] + calls + ["FSOUND_Close()", ""],
                 "journal file holds %s" % lines)
    # The journal is in the file, not in memory: the test control says where it went.
    _, errors = check.run('VORN_FMOD_GetHz() = 44100\n@engine journal = "error: the journal goes to %s"\n'
                          % path.replace("\\", "\\\\"), {"VORN_STANDIN_JOURNAL": path})
    check.expect(errors == [], "journal file reported %s" % errors)


def quiet(check):
    script = """
VORN_I_Init(0, 0, 0, 0, 0, 0) = 1
VORN_FMOD_GetHz() = 44100
@engine journal = "error: the journal is off"
VORN_I_Close() = 0
"""
    _, errors = check.run(script, {"VORN_STANDIN_JOURNAL": "off"})
    check.expect(errors == [], "quiet journal reported %s" % errors)


def wave_sizes(path):
    """(size in the RIFF header, data size in the header, data bytes in the file, the data)."""
    with open(path, "rb") as wave:
        data = wave.read()
    little = lambda at: int.from_bytes(data[at:at + 4], "little")
    return little(4), little(40), len(data) - 44, data[44:]


def mix_file(check):
    # The host exits without closing the engine: the sizes are right all the same. In the real
    # clock the mix goes as far as the clock was caught up (the call after the pause).
    path = os.path.join(check.workdir, "mix.wav")
    play = """
VORN_I_Init(0, 0, 0, 0, 0, 0) = 1
VORN_SFX_Load(0, "${FIXTURES}/short.wav", 0) = 0
VORN_SFX_Play(0, 0)
"""
    windows = check.library.lower().endswith(".dll")
    for clock, rest in (("virtual", "@engine advance 1500\nVORN_FMOD_CPU()\n"),
                        ("real", "@sleep 1200\nVORN_FMOD_CPU()\n")):
        out, errors = check.run(play + rest, {"VORN_STANDIN_MIX_WAV": path, "VORN_STANDIN_CLOCK": clock}, check=False)
        check.expect(errors == [], "mix file (%s clock) reported %s" % (clock, errors))
        # The processor share: the fixed figure in the virtual clock (short.wav has ended: 0),
        # measured in the real clock (rendering takes some time, a small share of the sound's).
        cpu = float(results(out).get("VORN_FMOD_CPU", "nan"))
        if clock == "virtual":
            check.expect(cpu == 0, "virtual clock: CPU %s with nothing playing" % cpu)
        else:
            check.expect(0 < cpu < 5, "real clock: CPU %s is not a measured share" % cpu)
        riff, said, held, data = wave_sizes(path)
        second = 44100 * 4
        if clock == "virtual":
            check.expect((riff, said, held) == (36 + 1.5 * second, 1.5 * second, 1.5 * second),
                         "virtual clock: sizes %s for 1.5 s" % ((riff, said, held),))
        else:
            check.expect(held >= 1.19 * second and riff == said + 36, "real clock: sizes %s" % ((riff, said, held),))
            # A Windows process ends the writer thread before the engine goes: the header may
            # trail by the last second.
            check.expect(said == held or (windows and held - second <= said <= held),
                         "real clock: the header says %d bytes of %d" % (said, held))
        check.expect(any(data[i] or data[i + 1] for i in range(0, len(data), 2)), "%s clock: a silent mix" % clock)
        info = [subprocess.run(["soxi", field, path], capture_output=True, text=True).stdout.strip()
                for field in ("-r", "-c", "-b")]
        check.expect(info == ["44100", "2", "16"], "soxi reads %s" % info)
    # A file that cannot be made is reported, and the engine runs without one.
    bad = os.path.join(check.workdir, "no such folder", "mix.wav")
    _, errors = check.run(play, {"VORN_STANDIN_MIX_WAV": bad})
    check.expect(len(errors) == 1 and "VORN_STANDIN_MIX_WAV=" in errors[0], "a bad mix file reported %s" % errors)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--fixtures", required=True)
    parser.add_argument("--library", required=True)
    parser.add_argument("runner", nargs="+")
    args = parser.parse_args()
    cases = (start_commands, malformed, clock, journal_file, quiet, mix_file)
    failed = False
    with tempfile.TemporaryDirectory(prefix="standin-settings-") as workdir:
        checks = []
        for case in cases:
            os.mkdir(os.path.join(workdir, case.__name__))
            checks.append(Check(args.runner, args.library, args.fixtures, os.path.join(workdir, case.__name__)))
        # The cases run side by side: each starts the runner, and a start under Wine is slow.
        with concurrent.futures.ThreadPoolExecutor(len(cases)) as pool:
            for future in [pool.submit(case, check) for case, check in zip(cases, checks)]:
                future.result()
        for case, check in zip(cases, checks):
            print("%s: %s" % (case.__name__, "FAILED" if check.failures else "ok"))
            for what in check.failures:
                print("  FAIL:", what)
            failed = failed or bool(check.failures)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
