#!/usr/bin/env python3
"""Drives the plug-in host on a build (natively, or VORN.dll under Wine) with real plug-in DLLs.

Scenario scripts (scenarios/*.vsc) run through the host runner with --check; the test plug-ins
journal every member call to PLUGIN_JOURNAL, and the script's "#| " lines give the journal
expected, line by line. Lines that match a "#~ " regular expression of the script (calls made on
a plug-in's own thread, whose number depends on timing) are left out of that comparison. Every
journal, those lines included, must also show no call to a DLL after its release (no line of a
plug-in between its "detach" and its next "attach"), no second Quit of a plug-in while it is
loaded, and no member the host never calls.

Then play_through plays a WAV made by sox through the sample plug-ins; the output plug-in's WAV
must hold exactly the input's sample data, and VORN_WAP_GetLength the input's length in ms.
"""
import argparse
import os
import pathlib
import re
import shlex
import subprocess
import sys
import wave

HERE = pathlib.Path(__file__).resolve().parent
# A scenario takes well under a second natively and a few seconds under Wine; a host that hangs
# (a plug-in calling back into a removal) is stopped here.
SCENARIO_SECONDS = 60


def journal_problems(lines):
    problems, released, quit = [], set(), set()
    for number, line in enumerate(lines, 1):
        tag, _, event = line.partition(" ")
        if event == "attach":
            released.discard(tag)
            quit.discard(tag)
        elif tag in released:
            problems.append(f"line {number}: call after release: {line}")
        if event == "detach":
            released.add(tag)
        if event.split(";")[0] == "Quit":
            if tag in quit:
                problems.append(f"line {number}: quit a second time while loaded: {line}")
            quit.add(tag)
        if event.startswith("UNEXPECTED"):
            problems.append(f"line {number}: the host called a member it never calls: {line}")
    return problems


def run_scenario(args, script, work):
    journal = work / f"{script.stem}.journal"
    journal.unlink(missing_ok=True)
    env = dict(os.environ, PLUGIN_JOURNAL=str(journal), PLUGIN_EXT=args.ext,
               OUT_WAVFILE_PATH=str(work / f"{script.stem}.wav"))
    command = shlex.split(args.emulator) + [args.runner, "--check", args.library, str(script)]
    problems = []
    try:
        done = subprocess.run(command, cwd=args.bin, env=env, capture_output=True, text=True,
                              timeout=SCENARIO_SECONDS)
        if done.returncode != 0:
            problems.append(f"runner failed ({done.returncode}):\n{done.stdout}{done.stderr}")
    except subprocess.TimeoutExpired:
        problems.append(f"no answer after {SCENARIO_SECONDS} s: the host hangs")
    got = journal.read_text().splitlines() if journal.exists() else []
    lines = script.read_text().splitlines()
    expected = [line[3:] for line in lines if line.startswith("#| ")]
    varying = [re.compile(line[3:]) for line in lines if line.startswith("#~ ")]
    compared = [line for line in got if not any(pattern.fullmatch(line) for pattern in varying)]
    if compared != expected:
        problems.append("journal differs:\n  expected:\n    " + "\n    ".join(expected) +
                        "\n  got:\n    " + "\n    ".join(compared))
    problems += journal_problems(got)
    return problems


def run_play(args, work):
    source = work / "tone.wav"
    # 0.6 s of 16-bit stereo at 22050 Hz, made by an independent tool.
    subprocess.run(["sox", "-n", "-r", "22050", "-c", "2", "-b", "16", str(source), "synth", "0.6", "sine", "440",
                    "sine", "660"], check=True)
    output = work / "played.wav"
    output.unlink(missing_ok=True)
    env = dict(os.environ, OUT_WAVFILE_PATH=str(output))
    command = shlex.split(args.emulator) + [args.play, args.library, "./in_wave" + args.ext,
                                            "./out_wavfile" + args.ext, str(source)]
    done = subprocess.run(command, cwd=args.bin, env=env, capture_output=True, text=True, timeout=120)
    if done.returncode != 0:
        return [f"play_through failed ({done.returncode}):\n{done.stdout}{done.stderr}"]
    problems = []
    with wave.open(str(source)) as w:
        frames, rate, params = w.readframes(w.getnframes()), w.getframerate(), w.getparams()
        length_ms = w.getnframes() * 1000 // rate
    reported = [line.split()[1] for line in done.stdout.splitlines() if line.startswith("length ")]
    if reported != [str(length_ms)]:
        problems.append(f"VORN_WAP_GetLength: expected {length_ms}, got {reported}")
    with wave.open(str(output)) as w:
        if (w.getnchannels(), w.getsampwidth(), w.getframerate()) != (params.nchannels, params.sampwidth, params.framerate):
            problems.append(f"output format {w.getparams()} differs from input {params}")
        played = w.readframes(w.getnframes())
    if played != frames:
        problems.append(f"output data differ from the input's: {len(played)} bytes against {len(frames)}")
    print(f"played {length_ms} ms, {len(frames)} data bytes, identical in the output: {played == frames}")
    return problems


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--bin", required=True, help="directory of the runner, the library and the plug-ins")
    p.add_argument("--runner", required=True)
    p.add_argument("--library", required=True)
    p.add_argument("--play", required=True, help="the play_through program")
    p.add_argument("--ext", required=True, help="file name extension of the plug-ins")
    p.add_argument("--work", required=True, help="directory for journals and WAV files")
    p.add_argument("--emulator", default="", help="command that runs the build's programs (Wine)")
    args = p.parse_args()
    work = pathlib.Path(args.work)
    work.mkdir(parents=True, exist_ok=True)
    failed = False
    for script in sorted((HERE / "scenarios").glob("*.vsc")):
        problems = run_scenario(args, script, work)
        print(("FAIL " if problems else "ok   ") + script.name)
        for problem in problems:
            print("  " + problem)
        failed |= bool(problems)
    problems = run_play(args, work)
    for problem in problems:
        print("FAIL play: " + problem)
    failed |= bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
