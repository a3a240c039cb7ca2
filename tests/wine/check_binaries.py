#!/usr/bin/env python3
"""Checks the export and import tables of the Windows build.

VORN.dll must export exactly the table's exports (every family built), undecorated, and import
nothing but fmod.dll (by the engine's decorated names) and Windows system DLLs. The stand-in
fmod.dll must export exactly the engine's 140 decorated names, and the few functions of the real
engine beyond them that it has as well.
"""
import argparse
import pathlib
import re
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "shell32.dll", "comdlg32.dll", "msvcrt.dll", "gdi32.dll",
               "advapi32.dll", "ntdll.dll"}


def objdump(tool, path):
    return subprocess.run([tool, "-p", str(path)], check=True, capture_output=True, text=True).stdout


def named_exports(dump):
    names, inside = [], False
    for line in dump.splitlines():
        if line.startswith("[Ordinal/Name Pointer] Table"):
            inside = True
            continue
        if inside:
            match = re.match(r"\s+\[\s*\d+\]\s+(\S+)$", line)
            if not match:
                break
            names.append(match.group(1))
    return names


def imports(dump):
    table, current = {}, None
    for line in dump.splitlines():
        match = re.match(r"\s+DLL Name: (\S+)", line)
        if match:
            current = match.group(1).lower()
            table[current] = []
            continue
        if current:
            entry = re.match(r"\s+[0-9a-f]+\s+\d+\s+(\S+)$", line)
            if entry:
                table[current].append(entry.group(1))
            elif not line.strip() or line.strip().startswith("vma:"):
                continue
            else:
                current = None
    return table


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--objdump", required=True)
    p.add_argument("--bin", required=True)
    p.add_argument("--families-file", required=True)
    a = p.parse_args()
    sys.path.insert(0, str(ROOT / "tools"))
    import gen_exports

    families = set(pathlib.Path(a.families_file).read_text().strip().split(","))
    exports = gen_exports.read_exports()
    table = [e.name for e in exports]
    unbuilt = sorted({e.family for e in exports} - families)
    engine_names = set(gen_exports.read_imports())
    problems = []
    if unbuilt:
        problems.append(f"families of the table not built: {unbuilt}")

    vorn = objdump(a.objdump, pathlib.Path(a.bin) / "VORN.dll")
    exported = named_exports(vorn)
    if sorted(exported) != sorted(table):
        problems.append(f"VORN.dll exports differ from the table: extra {sorted(set(exported) - set(table))}, "
                        f"missing {sorted(set(table) - set(exported))}")
    decorated = [n for n in exported if "@" in n or n.startswith("_")]
    if decorated:
        problems.append(f"decorated exports: {decorated}")

    for dll, names in imports(vorn).items():
        if dll == "fmod.dll":
            unknown = sorted(set(names) - engine_names)
            if unknown:
                problems.append(f"engine imports not among the 140 decorated names: {unknown}")
        elif dll not in SYSTEM_DLLS:
            problems.append(f"VORN.dll imports {dll}, which is neither fmod.dll nor a system DLL")

    engine = objdump(a.objdump, pathlib.Path(a.bin) / "fmod.dll")
    engine_exported = named_exports(engine)
    engine_names |= set(gen_exports.STANDIN_EXTRAS)
    if sorted(engine_exported) != sorted(engine_names):
        problems.append(f"fmod.dll named exports differ: extra {sorted(set(engine_exported) - engine_names)}, "
                        f"missing {sorted(engine_names - set(engine_exported))}")

    # The sample plug-ins are ordinary plug-ins: their one entry, and nothing but system DLLs.
    for plugin, entry in (("in_wave.dll", "winampGetInModule2"), ("out_wavfile.dll", "winampGetOutModule")):
        if (pathlib.Path(a.bin) / plugin).exists():
            dump = objdump(a.objdump, pathlib.Path(a.bin) / plugin)
            if named_exports(dump) != [entry]:
                problems.append(f"{plugin} exports {named_exports(dump)}, not just {entry}")
            foreign = sorted(set(imports(dump)) - SYSTEM_DLLS)
            if foreign:
                problems.append(f"{plugin} imports {foreign}")

    for problem in problems:
        print("FAIL:", problem)
    if not problems:
        fmod_imports = len(imports(vorn).get("fmod.dll", []))
        print(f"VORN.dll: {len(exported)} exports as in the table; imports {sorted(imports(vorn))}, "
              f"{fmod_imports} engine functions by decorated name; fmod.dll: {len(engine_exported)} named exports")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
