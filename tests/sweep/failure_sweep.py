#!/usr/bin/env python3
"""A failure at every engine call.

1. Runs every conformance script once as it is, recording which engine functions each export
   call makes (the host runner's --calls file).
2. For every (export, engine function) pair found, takes a call that made it (with no injection
   of the script's own in force): one that does not give the failure result anyway, where the
   failure must show, and of those the one with the shortest script before it. Its case: reload
   the library, replay the script up to that call, make the engine function fail, make the call,
   restore the function, make the same call again, then free everything through the library's
   own exports and close the engine.
3. Runs the cases, one runner process per script, and checks each: the call gives the export's
   failure result (the `failure` column of the export table) or what failure_results.txt says
   for the pair; the repeated call gives what the call gives without any failure; the engine
   holds no module, stream or sample once the library has freed everything; after VORN_I_Close
   it holds nothing at all; and no stale handle ever reached it.
4. With --api (the engine API header), the same situations again with hostile answers instead
   of failures: results of -1 and 2^31-1 (NaN and infinity for floats, an empty and a 1 MiB
   text for texts), and odd values in every output parameter. Any result goes, but the runner
   must finish (SWEEP_TIMEOUT seconds per script, 300 by default) without a sanitizer report,
   no stale handle may reach the engine, and it holds nothing after VORN_I_Close.

    failure_sweep.py --scripts DIR --results failure_results.txt
                     --work DIR --library VORN.so [--api fmod_api.h] [--jobs N] RUNNER...

Run it in the folder the conformance scripts run in (the build's bin), with FIXTURES naming the
generated test files. The runs happen in a folder of their own (WORK/bin beside a copy of the
test files in WORK/fixtures), so the files the scripts write never race with the tests that
read the originals back.
"""
import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))
import gen_exports  # noqa: E402  (the one reader of the export table)

CALL = re.compile(r"\s*(VORN_\w+)\s*\(")
SAMPLE_MAKERS = ("VORN_SFX_Load", "VORN_R_New", "VORN_R_Load")


# ---- the script language, as much of it as the sweep needs -------------------------------

def call_text(line):
    """The call of a script line without its expectation, capture and comment."""
    match = CALL.match(line)
    depth, quoted, i = 0, False, match.end() - 1
    while i < len(line):
        c = line[i]
        if quoted:
            if c == "\\":
                i += 1
            elif c == '"':
                quoted = False
        elif c == '"':
            quoted = True
        elif c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
            if depth == 0:
                return line[: i + 1].strip()
        i += 1
    raise ValueError("unbalanced call: " + line)


def first_argument(call):
    inside = call[call.index("(") + 1:]
    match = re.match(r"\s*(-?\d+)\s*[,)]", inside)
    return int(match.group(1)) if match else None


class Script:
    """A conformance script: its lines and, for each line, the injections of its own in force."""

    def __init__(self, path):
        self.path = path
        self.lines = path.read_text().splitlines()
        self.injected_at = []
        active = set()
        for line in self.lines:
            self.injected_at.append(bool(active))
            words = line.split()
            if len(words) >= 2 and words[0] == "@engine":
                verb = words[1]
                if verb == "reset":
                    active.clear()
                elif verb in ("fail", "answer", "answer-text", "answer-out") and len(words) >= 3:
                    active.add(words[2])
                elif verb == "restore" and len(words) >= 3:
                    active.discard(words[2])
                elif verb == "lock" and len(words) >= 3:
                    (active.discard if words[2] == "normal" else active.add)("lock")

    def slots_before(self, line_index):
        """Sample slots a teardown frees: every literal slot loaded, and as many more as
        samples were made into free slots."""
        slots, made = set(), 0
        for line in self.lines[:line_index]:
            match = CALL.match(line)
            if not match or match.group(1) not in SAMPLE_MAKERS:
                continue
            made += 1
            slot = first_argument(line) if match.group(1) == "VORN_SFX_Load" else None
            if slot is not None and 0 <= slot < 256:
                slots.add(slot)
        return sorted(slots | set(range(0, min(256, (max(slots) + 1 if slots else 0) + made + 1))))


# ---- the export table and the documented results --------------------------------------------

# ---- hostile answers ------------------------------------------------------------------------

OUTPUT = re.compile(r"^(int|unsigned int|float|char\*|void\*)\s*\*\s*\w+$")


def engine_api(header):
    """function -> (result type, [output kinds]) from the engine API header."""
    api = {}
    for match in re.finditer(r"^(.+?)\s+FMOD_CALL\s+(\w+)\((.*)\);", header.read_text(), re.M):
        result, name, params = match.group(1).strip(), match.group(2), match.group(3)
        outputs = []
        for param in params.split(","):
            found = OUTPUT.match(param.strip())
            if found:
                outputs.append("text" if found.group(1) in ("char*", "void*") else "number")
        api[name] = (result, outputs)
    return api


def hostile_answers(function, signature):
    """The injections of each hostile case for one engine function: odd results, then odd
    values in every output parameter at once."""
    if signature is None:
        return []
    result, outputs = signature
    cases = []
    if result == "float":
        cases += [[f"answer {function} nan"], [f"answer {function} inf"]]
    elif result in ("const char*", "char*"):
        cases += [[f"answer-text {function} 0"], [f"answer-text {function} 1048576"]]
    elif "*" not in result and result != "void":
        cases += [[f"answer {function} -1"], [f"answer {function} 2147483647"]]
    if outputs:
        for number, text in (("-1", "null"), ("2147483647", "1048576")):
            cases.append([f"answer-out {function} {i} {text if kind == 'text' else number}"
                          for i, kind in enumerate(outputs)])
    return cases


def parse_value(text):
    text = text.strip()
    if text == "null":
        return ("null",)
    if text.startswith('"'):
        return ("text", text[1:-1])
    return ("real", float(text))


def failure_results():
    """export -> a list of acceptable results, or None for "none" (the ordinary result)."""
    return {e.name: [parse_value(v) for v in e.failure] or None for e in gen_exports.read_exports()}


class Rule:
    """What failure_results.txt says of a pair: the result under the failure (failure: the
    table's; ordinary: as without it; any; or values joined by |), the result of the call made
    again (again=ordinary by default, again=any or a value), and whether the engine keeps an
    object it refused to free (keeps)."""

    def __init__(self, words=()):
        self.result, self.again, self.keeps = "failure", "ordinary", False
        for i, word in enumerate(words):
            if i == 0:
                self.result = word
            elif word.startswith("again="):
                self.again = word[len("again="):]
            elif word == "keeps":
                self.keeps = True
            else:
                raise ValueError("failure_results.txt: unknown word " + word)


def pair_rules(path):
    """(export or *, function or *) -> Rule."""
    rules = {}
    for line in path.read_text().splitlines():
        line = line.split("#", 1)[0].strip()
        if line:
            words = line.split()
            rules[(words[0], words[1])] = Rule(words[2:])
    return rules


def rule_for(rules, export, function):
    for key in ((export, function), (export, "*"), ("*", function)):
        if key in rules:
            return rules[key]
    return Rule()


def shown(value):
    """A result as the runner prints it, parsed back."""
    if value == "null":
        return ("null",)
    if value.startswith('"'):
        return ("text", value)
    return ("real", float(value))


def same(a, b):
    if a[0] == "real" and b[0] == "real":
        return a[1] == b[1] or (a[1] != a[1] and b[1] != b[1])
    if a[0] == "text" and b[0] == "text":
        # The runner quotes and escapes; the table gives the bare text.
        return a[1] == b[1] or a[1] == '"' + b[1] + '"' or b[1] == '"' + a[1] + '"'
    return a[0] == b[0]


def describe(value):
    return "null" if value[0] == "null" else str(value[1])


# ---- running -------------------------------------------------------------------------------

def run(runner, library, script, calls_file, env, problems):
    command = runner + ["--check", "--calls", str(calls_file), library, str(script)]
    try:
        done = subprocess.run(command, capture_output=True, text=True, env=env, cwd=env["SWEEP_BIN"],
                              timeout=int(env.get("SWEEP_TIMEOUT", "300")))
    except subprocess.TimeoutExpired:
        problems.append(f"{script}: the runner did not finish in time (an export that does not return?)")
        return ""
    output = done.stdout + done.stderr
    # 1 is the runner's "checks failed", reported line by line; anything else is a crash, and
    # a sanitizer's report counts whatever the exit status.
    crashed = done.returncode not in (0, 1) or (done.returncode == 1 and not failed_lines(output))
    if crashed or "Sanitizer" in output or "runtime error:" in output:
        problems.append(f"{script}: the runner ended with status {done.returncode}:\n{output[-3000:]}")
    return output


def read_calls(path):
    records = {}
    if not path.exists():
        return records
    for line in path.read_text(errors="replace").splitlines():
        fields = line.split("\t")
        if len(fields) < 3:
            continue
        location, export, result = fields[0], fields[1], fields[2]
        made = fields[3].split("\x1f") if len(fields) > 3 and fields[3] else []
        records[location] = (export, result, [m.split("(", 1)[0] for m in made])
    return records


# What the engine holds after VORN_I_Close when it kept a module it was asked to free: modules
# outlive the engine's close (with their samples); streams and DSP units do not.
KEPT_MODULES_AFTER_CLOSE = re.compile(r'@engine held: .* got "modules [1-9][0-9]* streams 0 samples [0-9]+ dsp 0"')


def kept_module_outlives_close(case, number, message):
    return (case["function"] == "FMUSIC_FreeSong" and number == case["closed"] + 1
            and KEPT_MODULES_AFTER_CLOSE.search(message) is not None)


def failed_lines(output):
    """script:line of every FAIL the runner printed, with its message."""
    found = []
    for line in output.splitlines():
        match = re.match(r"(.*):(\d+): FAIL: (.*)", line)
        if match:
            found.append((int(match.group(2)), match.group(3)))
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--scripts", type=Path, required=True)
    parser.add_argument("--results", type=Path, required=True)
    parser.add_argument("--work", type=Path, required=True)
    parser.add_argument("--library", required=True)
    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count() or 2
    parser.add_argument("--jobs", type=int, default=cores)
    parser.add_argument("--api", type=Path, help="the engine API header: also sweep hostile answers")
    parser.add_argument("runner", nargs="+")
    args = parser.parse_args()
    started = time.monotonic()
    args.work, args.scripts = args.work.resolve(), args.scripts.resolve()
    env = dict(os.environ)
    bin_folder = args.work / "bin"
    bin_folder.mkdir(parents=True, exist_ok=True)
    for entry in Path.cwd().iterdir():
        link = bin_folder / entry.name
        if not link.exists() and not link.is_symlink():
            link.symlink_to(entry.resolve())
    fixtures = args.work / "fixtures"
    shutil.rmtree(fixtures, ignore_errors=True)
    shutil.copytree(env["FIXTURES"], fixtures)
    env["FIXTURES"] = str(fixtures)
    env["SWEEP_BIN"] = str(bin_folder)
    # Scripts that drive the real window system (@window) call no engine, and two of them at once
    # would answer each other's windows: they stay out.
    scripts = [Script(p) for p in sorted(args.scripts.glob("*/*.vsc")) if "@window" not in p.read_text()]
    failures = failure_results()
    rules = pair_rules(args.results)
    problems = []

    # 1. The ordinary runs.
    def record(script):
        name = script.path.parent.name + "_" + script.path.stem
        calls_file = args.work / ("ordinary-" + name + ".calls")
        output = run(args.runner, args.library, script.path, calls_file, env, problems)
        return script, output, read_calls(calls_file)

    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        ordinary = list(pool.map(record, scripts))

    # A script that fails on its own (its conformance test reports it) gives no situations.
    pairs = {}  # (export, function) -> (fails anyway, line, script, line index, ordinary result, script)
    skipped = []
    for script, output, records in ordinary:
        if failed_lines(output):
            skipped.append(f"{script.path}: skipped, its ordinary run fails: {failed_lines(output)[0][1]}")
            continue
        for location, (export, result, made) in records.items():
            number = int(location.rsplit(":", 1)[1])
            if script.injected_at[number - 1]:
                continue
            # Situations where the call succeeds come first: there a failure must show.
            fails_anyway = any(same(shown(result), f) for f in failures.get(export) or [])
            for function in made:
                key = (export, function)
                candidate = (fails_anyway, number, str(script.path), number - 1, result, script)
                if key not in pairs or candidate[:3] < pairs[key][:3]:
                    pairs[key] = candidate

    # 2. The cases, one generated script per conformance script.
    by_script = {}
    for (export, function), (_, _, _, index, result, script) in sorted(pairs.items()):
        by_script.setdefault(script.path, (script, []))[1].append((export, function, index, result))

    api = engine_api(args.api) if args.api else {}
    jobs = []
    for path, (script, cases) in by_script.items():
        name = path.parent.name + "_" + path.stem
        lines, layout = [], []
        variants = [(export, function, index, result, [f"fail {function}"])
                    for export, function, index, result in cases]
        for export, function, index, result in cases:
            variants.extend((export, function, index, result, commands)
                            for commands in hostile_answers(function, api.get(function)))
        for export, function, index, ordinary_result, commands in variants:
            call = call_text(script.lines[index])
            start = len(lines) + 1
            lines.append("@reload")
            lines.extend(script.lines[:index])
            lines.extend("@engine " + command for command in commands)
            target = len(lines) + 1
            lines.append(call)
            lines.append(f"@engine restore {function}")
            retry = len(lines) + 1
            lines.append(call)
            lines.append('@engine stale = ""')
            teardown = len(lines) + 1
            lines.extend(["VORN_WAP_Close()", "VORN_R_Free()", "VORN_C_Play(null, 0, 0, 0)", 'VORN_SFX_LoadBank("")'])
            lines.extend(f"VORN_SFX_Free({slot})" for slot in script.slots_before(index))
            held = len(lines) + 1
            lines.extend(['@engine modules = "0"', '@engine streams = "0"', '@engine samples = "0"'])
            closed = len(lines) + 1
            lines.extend(["VORN_I_Close()", '@engine held = "modules 0 streams 0 samples 0 dsp 0"',
                          '@engine stale = ""'])
            layout.append(dict(export=export, function=function, ordinary=ordinary_result, start=start,
                               hostile=None if commands[0].startswith("fail ") else "; ".join(commands),
                               target=target, retry=retry, teardown=teardown, held=held, closed=closed,
                               end=len(lines), source=f"{path}:{index + 1}"))
        generated = args.work / ("sweep-" + name + ".vsc")
        generated.write_text("\n".join(lines) + "\n")
        jobs.append((generated, layout))

    def sweep(job):
        generated, layout = job
        calls_file = generated.with_suffix(".calls")
        output = run(args.runner, args.library, generated, calls_file, env, problems)
        return generated, layout, output, read_calls(calls_file)

    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        swept = list(pool.map(sweep, jobs))

    # 3. The verdicts.
    exercised = answered = 0
    for generated, layout, output, records in swept:
        fails = failed_lines(output)
        for case in layout:
            export, function = case["export"], case["function"]
            if case["hostile"]:
                # A hostile answer: any result, and the engine may keep what it was told was
                # freed; but no crash, no stale handle, and nothing held after the close.
                answered += 1
                label = f"{export} with {case['hostile']} ({case['source']})"
                for number, message in fails:
                    if case["start"] <= number <= case["end"] and not case["held"] <= number < case["closed"] \
                            and not kept_module_outlives_close(case, number, message):
                        problems.append(f"{label}: {message}")
                if f"{generated}:{case['retry']}" not in records:
                    problems.append(f"{label}: the call was not made (the runner stopped?)\n{output[-2000:]}")
                continue
            exercised += 1
            label = f"{export} with {function} failing ({case['source']})"
            rule = rule_for(rules, export, function)
            for number, message in fails:
                if not case["start"] <= number <= case["end"]:
                    continue
                if number < case["target"]:
                    problems.append(f"{label}: the situation was not reproduced: {message}")
                elif case["held"] <= number < case["closed"] and rule.keeps:
                    pass  # the engine keeps what it refused to free (failure_results.txt)
                elif rule.keeps and kept_module_outlives_close(case, number, message):
                    pass
                else:
                    problems.append(f"{label}: {message}")
            target = records.get(f"{generated}:{case['target']}")
            retry = records.get(f"{generated}:{case['retry']}")
            if target is None or retry is None:
                problems.append(f"{label}: the call was not made (the runner stopped?)\n{output[-2000:]}")
                continue
            ordinary = shown(case["ordinary"])
            got = shown(target[1])
            if rule.result == "failure":
                expected = failures[export] if failures.get(export) is not None else [ordinary]
            elif rule.result == "ordinary":
                expected = [ordinary]
            elif rule.result == "any":
                expected = [got]
            else:
                expected = [parse_value(v) for v in rule.result.split("|")]
            if not any(same(got, e) for e in expected):
                problems.append(f"{label}: gave {target[1]}, expected "
                                f"{' or '.join(describe(e) for e in expected)}")
            if rule.again != "any":
                again = ordinary if rule.again == "ordinary" else parse_value(rule.again)
                if not same(shown(retry[1]), again):
                    problems.append(f"{label}: the call made again without the failure gave {retry[1]}, "
                                    f"not {describe(again)}")

    succeeding = sum(1 for candidate in pairs.values() if not candidate[0])
    functions = {f for _, f in pairs}
    exports = {e for e, _ in pairs}
    elapsed = time.monotonic() - started
    for note in skipped:
        print(note)
    for problem in problems:
        print("FAIL: " + problem)
    if args.api:
        print(f"hostile answers: {answered} cases (the same pairs, the engine answering -1, 2^31-1, NaN, "
              f"infinity, 1 MiB or empty texts, through results and output parameters)")
    print(f"failure sweep: {exercised} (export, engine function) pairs exercised "
          f"({len(exports)} exports, {len(functions)} engine functions; {succeeding} where the call without the "
          f"failure does not give the failure result) in {elapsed:.1f} s; "
          f"{len(problems)} problem(s)")
    return 1 if problems or exercised == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
