#!/usr/bin/env python3
"""What the runner prints: each case runs the runner on a script (or on standard input) and
names lines its output must hold, and lines it must not. The manual's variables are left unset,
so their defaults are what the scripts see. With --windows, the library is also loaded from a
folder without fmod.dll, where the runner must name the missing engine."""
import argparse
import concurrent.futures
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
VERSION = (ROOT / "VERSION").read_text().strip()
UNSET = ("FIXTURES", "PLUGIN_EXT", "OUTPUT", "VORN_VERSION")

INIT = "VORN_I_Init(44100, 64, 0, 0, 0, 0) = 1\n"

# (what, options, script, given on standard input, lines that must be shown, lines that must not)
CASES = [
    ("lines of standard input are numbered", ["--check"],
     INIT + "\n# a comment\nVORN_FMOD_GetHz() = 1\n", True,
     ["stdin:4: FAIL: VORN_FMOD_GetHz(): expected 1, got 44100", "FAILED: 1 check(s)"], ["stdin:1: FAIL"]),
    ("@echo prints without --check", [], "@echo == a heading\n", False, ["== a heading"], []),
    ("@echo is silent under --check", ["--check"], "@echo == a heading\n" + INIT, False,
     ["all checks passed"], ["== a heading"]),
    ("@engine lines print with their answers, as lines that check them", [],
     "@engine advance 250\n@engine clock\n@engine drivers A;B\n", False,
     ["@engine advance 250", '@engine clock = "250"', "@engine drivers A;B"], ["250"]),
    ("${NAME} is expanded in @engine lines", ["--check"],
     '@set ms 500\n@engine advance ${ms}\n@engine clock = "${ms}"\n', False, ["all checks passed"], []),
    ("a malformed number in an @engine line is named as such", ["--check"],
     "@engine advance soon\n@engine answer-out FSOUND_GetDriverName first 5\n@engine advance 99999999999999999999999\n", False,
     [f"FAIL: @engine {c}: error: {c}: not a number where one belongs"
      for c in ("advance soon", "answer-out FSOUND_GetDriverName first 5")]
     + ["error: advance 99999999999999999999999: a number out of range"], []),
    ("--real-time waits for an advance, on a clock that follows real time", ["--real-time"],
     "@engine advance 400\n@engine clock\n", False,
     ["@engine advance 400   # waited in real time", '@engine clock = "'], ['@engine clock = "0"']),
    ("the manual's variables have defaults", [],
     INIT + 'VORN_M_Name("${FIXTURES}/song.xm")\nVORN_S_NumTags("${OUTPUT}|${PLUGIN_EXT}|${VORN_VERSION}")\n', False,
     ['= "Test Song"', None], []),
    ("the plug-in ending names the build's plug-ins", ["--check"],
     'VORN_WAP_LoadPlugOut("./out_wavfile${PLUGIN_EXT}") = 1\nVORN_WAP_Close() = 0\n', False,
     ["all checks passed"], []),
]


def run(command, cwd, script, on_stdin, env):
    if on_stdin:
        done = subprocess.run(command, cwd=cwd, input=script, env=env, capture_output=True, text=True, timeout=120)
    else:
        with tempfile.NamedTemporaryFile("w", suffix=".vsc", delete=False, dir=cwd) as file:
            file.write(script)
        try:
            done = subprocess.run(command + [file.name], cwd=cwd, env=env, capture_output=True, text=True,
                                  timeout=120)
        finally:
            os.unlink(file.name)
    return done.returncode, done.stdout.replace("\r", ""), done.stderr.replace("\r", "")


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--library", required=True)
    p.add_argument("--windows", action="store_true", help="the runner is a Windows program (the last word of RUNNER)")
    p.add_argument("runner", nargs="+")
    a = p.parse_args()
    env = {k: v for k, v in os.environ.items() if k not in UNSET}
    ending = ".dll" if a.windows else ".so"
    def check(case):
        what, options, script, on_stdin, shown, hidden = case
        shown = [f'|{ending}|{VERSION}")' if line is None else line for line in shown]
        code, out, err = run(a.runner + options + [a.library], os.getcwd(), script, on_stdin, env)
        lines = out.splitlines()
        missing = [s for s in shown if not any(s in line for line in lines)]
        present = [h for h in hidden if any(line == h or line.startswith(h) for line in lines)]
        if missing or present:
            return f"{what}: not shown {missing}, shown {present}; the runner printed:\n{out}{err}"
        return None

    # Each case is a runner process of its own (seconds each under Wine).
    with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
        problems = [p for p in pool.map(check, CASES) if p]

    if a.windows:
        # The library alone in a folder: the engine it imports is nowhere to be found.
        with tempfile.TemporaryDirectory() as folder:
            runner = pathlib.Path(a.runner[-1])
            shutil.copy(runner, folder)
            shutil.copy(a.library, folder)
            command = a.runner[:-1] + [str(pathlib.Path(folder) / runner.name), pathlib.Path(a.library).name]
            code, out, err = run(command, folder, INIT, True, env)
            if code != 2 or "fmod.dll, the engine it needs, was not found" not in err:
                problems.append(f"a missing fmod.dll is not named (exit {code}): {err}{out}")

    for problem in problems:
        print("FAIL  " + problem)
    if problems:
        return 1
    print("the runner printed what every case needs")
    return 0


if __name__ == "__main__":
    sys.exit(main())
