#!/usr/bin/env python3
"""Runs a script that is meant to fail with vorn_run --check: every line marked "# FAIL: text"
must fail with a message that begins with that text, and no other line may fail."""
import argparse
import pathlib
import re
import subprocess
import sys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--library", required=True)
    parser.add_argument("script")
    parser.add_argument("runner", nargs="+")
    args = parser.parse_args()
    script = pathlib.Path(args.script).resolve()
    expected = {}
    for number, line in enumerate(script.read_text().splitlines(), 1):
        found = re.search(r"#\s*FAIL:\s*(.*)$", line)
        if found and not line.lstrip().startswith("#"):
            expected[number] = found.group(1).strip()
    done = subprocess.run(args.runner + ["--check", args.library, str(script)],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace")
    got = {}
    for line in done.stdout.replace("\r", "").splitlines():
        found = re.match(re.escape(str(script)) + r":(\d+): FAIL: (.*)$", line)
        if found:
            got.setdefault(int(found.group(1)), []).append(found.group(2))
    problems = []
    for number, message in expected.items():
        if not any(text.startswith(message) for text in got.get(number, [])):
            problems.append(f"line {number}: expected the failure {message!r}, got {got.get(number)}")
    for number, messages in got.items():
        if number not in expected:
            problems.append(f"line {number}: unexpected failure {messages}")
    if done.returncode != 1:
        problems.append(f"the runner's exit code is {done.returncode}, not 1")
    for problem in problems:
        print(problem)
    if problems:
        print(done.stdout)
        return 1
    print(f"{len(expected)} lines failed as marked")
    return 0


if __name__ == "__main__":
    sys.exit(main())
