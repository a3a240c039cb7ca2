#!/usr/bin/env python3
"""The release bundle on its own, as a user gets it.

Unpacks the zip into an empty folder outside the tree and checks it there with nothing from the
tree: every item is present and in SHA256SUMS; the version resources say the version (and that
the stand-in engine is one); VORN.dll is stripped and links to its debug file; both import
libraries name the 136 exports; in a fresh Wine prefix, with the stand-in engine copied beside
VORN.dll, the runner plays the example tour, a few of the manual's examples run as the manual
prints them with none of its variables set, and a C program built against the bundle's header
and each import library gets the expected results. Packaging the same build again gives the
same zip. Needs python3-pefile.
"""
import argparse
import concurrent.futures
import hashlib
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import zlib

import pefile

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tools"))
import manual  # noqa: E402  (reads the examples out of the bundle's own pages)
CROSS = "i686-w64-mingw32-"

ITEMS = ["VORN.dll", "README.md", "LICENSE", "CHANGELOG.md", "SHA256SUMS", "include/vorn.h",
         "lib/libVORN.dll.a", "lib/VORN.lib", "lib/VORN.def", "exports.tsv", "exports.json",
         "docs/html/index.html", "docs/html/exports.html", "docs/guide.md", "docs/exports.md", "headless/fmod.dll",
         "headless/README.md", "plugins/in_wave.dll", "plugins/out_wavfile.dll",
         "examples/vorn_run.exe", "examples/README.md"]

# What the tour must show when it runs from the bundle (its files found where the bundle has them).
TOUR_LINES = [
    'VORN_I_Init(44100, 32, 0, 0, 0, 0) = 1',
    'VORN_C_Play("examples/files/song.xm", 1, 0, 0) = 1',
    'VORN_M_Name("0") = "Test Song"',
    'VORN_C_Play("examples/files/tagged.wav", 9, 0, 0) = 2',
    'VORN_S_GetTag(0, 3, "examples/files/tagged.ogg") = "Ogg Title"',
    'VORN_SFX_GetLength(0) = 2205',
    'VORN_R_Save("examples/files/recording.wav") = 1',
    'VORN_WAP_LoadPlugOut("plugins/out_wavfile.dll") = 1',
    'VORN_WAP_LoadPlugIn("plugins/in_wave.dll") = 1',
    'VORN_WAP_Play("examples/files/plugin_tour.wav") = 1',
]

# Examples of the manual that must run from the bundle's folder exactly as printed: the guide's
# first script (None: every example of the page). Their sample files, plug-ins and output folder
# are the runner's defaults for the bundle.
MANUAL_EXAMPLES = {"guide.md": [2], "tags.md": None, "plugins.md": None}
# Variables the manual's examples name, and where the sample output plug-in writes.
UNSET = ("FIXTURES", "PLUGIN_EXT", "OUTPUT", "VORN_VERSION", "OUT_WAVFILE_PATH")

# A host in C: a few exports, and null strings where the export table promises a failure result.
PROGRAM = r"""
#include <stdio.h>
#include "vorn.h"

int main(void) {
    const char* name;
    printf("about=%s\n", VORN_I_About());
    printf("init=%g\n", VORN_I_Init(44100, 32, 0, 0, 0, 0));
    printf("engine=%.2f\n", VORN_FMOD_Version());
    printf("play=%g\n", VORN_C_Play("examples/files/song.xm", 1, 0, 0));
    printf("name=%s\n", VORN_M_Name("0"));
    printf("orders=%g\n", VORN_M_InfoStatic(3, "0"));
    name = VORN_M_Name(NULL);
    printf("null_name=%s\n", name ? name : "(null)");
    printf("null_tags=%g\n", VORN_S_NumTags(NULL));
    printf("stop=%g\n", VORN_C_Stop());
    printf("close=%g\n", VORN_I_Close());
    return 0;
}
"""


class Checks:
    def __init__(self):
        self.problems = []

    def expect(self, ok, what):
        print(("ok    " if ok else "FAIL  ") + what)
        if not ok:
            self.problems.append(what)


def version_strings(path):
    pe = pefile.PE(str(path))
    strings = {}
    for info in getattr(pe, "FileInfo", None) or []:
        for entry in info:
            for table in getattr(entry, "StringTable", []):
                strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    fixed = pe.VS_FIXEDFILEINFO[0]
    numbers = (fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF, fixed.FileVersionLS >> 16,
               fixed.FileVersionLS & 0xFFFF)
    return pe, strings, numbers


def section_names(pe):
    """Section names; the GNU tools keep names longer than 8 bytes in the COFF string table (/N)."""
    data = pe.__data__
    strings = pe.FILE_HEADER.PointerToSymbolTable + 18 * pe.FILE_HEADER.NumberOfSymbols
    names = []
    for section in pe.sections:
        name = section.Name.rstrip(b"\0")
        if name.startswith(b"/") and strings:
            start = strings + int(name[1:])
            name = bytes(data[start:data.find(b"\0", start)])
        names.append(name.decode())
    return names


def debug_link(pe):
    for section, name in zip(pe.sections, section_names(pe)):
        if name == ".gnu_debuglink":
            data = section.get_data()
            name = data.split(b"\0", 1)[0].decode()
            offset = (len(name) + 1 + 3) & ~3
            return name, int.from_bytes(data[offset:offset + 4], "little")
    return None, None


def imported_names(nm_tool, library):
    out = subprocess.run([nm_tool, library], check=True, capture_output=True, text=True).stdout
    names = set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1] == "T" and parts[2].startswith("_VORN_"):
            names.add(parts[2][1:])
    return names


def wine(prefix, cwd, *command):
    env = {k: v for k, v in os.environ.items() if k not in UNSET}
    env.update(WINEPREFIX=str(prefix), WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    return subprocess.run(["wine", *command], cwd=cwd, env=env, capture_output=True, text=True, timeout=300)


def manual_examples(bundle, prefix, work):
    """Runs the chosen examples of the bundle's pages with the bundle's runner, from its folder;
    gives (page:line, exit code, output) of each."""
    chosen = []
    for name, numbers in MANUAL_EXAMPLES.items():
        blocks = [b for b in manual.Page(name, bundle / "docs").blocks if b.info == "vorn"]
        for number in numbers or range(1, len(blocks) + 1):
            chosen.append((f"docs/{name}:{blocks[number - 1].start}", blocks[number - 1]))
    scripts = work / "manual-examples"
    scripts.mkdir()

    def run(index, where, block):
        script = scripts / f"example-{index}.vsc"
        script.write_text("\n".join(block.lines) + "\n")
        done = wine(prefix, bundle, "examples/vorn_run.exe", "--check", "VORN.dll", str(script))
        return where, done.returncode, (done.stdout + done.stderr).replace("\r", "")

    with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
        return list(pool.map(lambda item: run(item[0], *item[1]), enumerate(chosen, 1)))


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--zip", required=True)
    p.add_argument("--build", required=True, help="the Windows build the zip was made from (to make it again)")
    p.add_argument("--manual", required=True)
    p.add_argument("--keep", action="store_true", help="keep the temporary folder")
    a = p.parse_args()
    zip_path = pathlib.Path(a.zip).resolve()
    debug_zip = zip_path.with_name(zip_path.stem + "-debug.zip")
    version = (ROOT / "VERSION").read_text().strip()
    c = Checks()

    work = pathlib.Path(tempfile.mkdtemp(prefix="vorn-bundle-"))
    prefix = work / "wineprefix"
    try:
        subprocess.run(["unzip", "-q", str(zip_path), "-d", str(work / "unpacked")], check=True)
        subprocess.run(["unzip", "-q", str(debug_zip), "-d", str(work / "debug")], check=True)
        tops = list((work / "unpacked").iterdir())
        c.expect([t.name for t in tops] == [f"VORN-{version}-win32"], f"the zip holds one folder VORN-{version}-win32")
        bundle = tops[0]

        missing = [i for i in ITEMS if not (bundle / i).is_file()]
        c.expect(not missing, f"every item is in the bundle (missing: {missing})")
        tour = sorted(s.name for s in (ROOT / "demo/tour").glob("*.vsc"))
        c.expect(all((bundle / "examples" / s).is_file() for s in tour), f"the tour's {len(tour)} scripts are in examples/")

        files = sorted(f.relative_to(bundle).as_posix() for f in bundle.rglob("*") if f.is_file())
        sums = {}
        for line in (bundle / "SHA256SUMS").read_text().splitlines():
            digest, name = line.split("  ", 1)
            sums[name] = digest
        c.expect(sorted(sums) == [f for f in files if f != "SHA256SUMS"], "SHA256SUMS lists every other file once")
        bad = [n for n, d in sums.items() if (bundle / n).is_file()
               and hashlib.sha256((bundle / n).read_bytes()).hexdigest() != d]
        c.expect(not bad, f"every checksum matches (wrong: {bad})")

        exports = json.loads((bundle / "exports.json").read_text())["exports"]
        table = {e["name"] for e in exports}
        c.expect(len(table) == 136, f"exports.json lists 136 exports ({len(table)})")
        failure = {e["name"]: e["failure"] for e in exports}

        pe, strings, numbers = version_strings(bundle / "VORN.dll")
        want = {"FileVersion": version, "ProductVersion": version, "ProductName": "VORN",
                "OriginalFilename": "VORN.dll"}
        c.expect(all(strings.get(k) == v for k, v in want.items()), f"VORN.dll's version resource: {want}")
        c.expect(bool(strings.get("FileDescription")) and "the VORN developers" in strings.get("LegalCopyright", ""),
                 f"VORN.dll names what it is and its copyright: {strings.get('FileDescription')!r}")
        c.expect(".".join(map(str, numbers)) == version + ".0", f"VORN.dll's fixed file version {numbers}")
        c.expect(pe.FILE_HEADER.TimeDateStamp == 0, "VORN.dll has no time stamp")
        sections = section_names(pe)
        c.expect(not any(s.startswith(".debug") for s in sections) and pe.FILE_HEADER.NumberOfSymbols == 0,
                 "VORN.dll is stripped")
        link, crc = debug_link(pe)
        debug_file = work / "debug" / f"VORN-{version}-win32-debug" / "VORN.dll.debug"
        c.expect(debug_file.is_file() and link == "VORN.dll.debug" and crc == zlib.crc32(debug_file.read_bytes()),
                 "VORN.dll links to VORN.dll.debug of the debug zip, by name and checksum")
        export = next(s for s in pe.DIRECTORY_ENTRY_EXPORT.symbols if s.name == b"VORN_C_Play")
        where = subprocess.run([CROSS + "addr2line", "-f", "-e", str(debug_file),
                                hex(pe.OPTIONAL_HEADER.ImageBase + export.address)],
                               capture_output=True, text=True).stdout.split()
        # The export is the generated guard; its body is the definition in the library's source.
        c.expect(where[:1] == ["VORN_C_Play"] and where[1:2] and
                 where[1].startswith("/usr/src/vorn/build/win32/generated/export_guards.cpp:"),
                 f"the debug file places VORN_C_Play of the stripped DLL in its guard: {where}")
        symbols = subprocess.run([CROSS + "nm", str(debug_file)], capture_output=True, text=True).stdout.split("\n")
        body = next((line.split()[0] for line in symbols if line.endswith(" _vorn_body_VORN_C_Play")), None)
        where = subprocess.run([CROSS + "addr2line", "-f", "-e", str(debug_file), "0x" + (body or "0")],
                               capture_output=True, text=True).stdout.split()
        c.expect(body is not None and where[:1] == ["vorn_body_VORN_C_Play"] and where[1:2] and
                 where[1].startswith("/usr/src/vorn/src/music/player.cpp:"),
                 f"the debug file places the body of VORN_C_Play in its source: {where}")
        _, engine, _ = version_strings(bundle / "headless/fmod.dll")
        c.expect("stand-in" in engine.get("FileDescription", "") and "not FMOD" in engine.get("ProductName", "")
                 and engine.get("OriginalFilename") == "fmod.dll",
                 f"the bundled fmod.dll says what it is: {engine.get('FileDescription')!r}")

        c.expect(imported_names("llvm-nm", bundle / "lib/VORN.lib") == table, "lib/VORN.lib names the 136 exports")
        c.expect(imported_names(CROSS + "nm", bundle / "lib/libVORN.dll.a") == table,
                 "lib/libVORN.dll.a names the 136 exports")

        tree_paths = [str(ROOT).encode(), str(pathlib.Path(a.build).resolve()).encode()]
        leaks = [f for f in files if any(t in (bundle / f).read_bytes() for t in tree_paths)]
        c.expect(not leaks, f"no file holds a path of the build machine's tree (found in: {leaks})")

        # A fresh Wine prefix, and the stand-in engine beside VORN.dll.
        env = dict(os.environ, WINEPREFIX=str(prefix), WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
        subprocess.run(["wineboot", "-i"], env=env, capture_output=True, timeout=300)
        subprocess.run(["wineserver", "-w"], env=env, timeout=300)
        shutil.copyfile(bundle / "headless/fmod.dll", bundle / "fmod.dll")

        run = wine(prefix, bundle, "examples/vorn_run.exe", "VORN.dll", *[f"examples/{s}" for s in tour])
        shown = run.stdout.splitlines()
        c.expect(run.returncode == 0, f"the tour runs from the bundle (exit {run.returncode}) {run.stderr[-300:]}")
        absent = [line for line in TOUR_LINES if line not in shown]
        c.expect(not absent, f"the tour finds its files and plug-ins (not shown: {absent})")
        c.expect(f'VORN_I_About() = "VORN {version} - ' in run.stdout, "the about text names the version")
        recording = bundle / "examples/files/recording.wav"
        c.expect(recording.is_file() and recording.read_bytes()[:4] == b"RIFF", "the tour saved its recording")

        results = manual_examples(bundle, prefix, work)
        failed = [f"{where} (exit {code}):\n{text}" for where, code, text in results if code != 0]
        c.expect(results and not failed, f"{len(results)} examples of the manual run from the bundle as printed, "
                 f"with no variable set (failed: {failed})")

        source = work / "host.c"
        source.write_text(PROGRAM)
        expected = [f"about=VORN {version} - ", "init=1", "engine=3.75", "play=1", "name=Test Song", "orders=3",
                    "null_name=" + ("(null)" if None in failure["VORN_M_Name"] else "?"),
                    f"null_tags={failure['VORN_S_NumTags'][0]:g}", "stop=0", "close=0"]
        for library in ("lib/libVORN.dll.a", "lib/VORN.lib"):
            exe = bundle / f"host_{pathlib.Path(library).stem}.exe"
            build = subprocess.run([CROSS + "gcc", "-std=c99", "-Wall", "-Wextra", "-Werror", "-I", str(bundle / "include"),
                                    str(source), str(bundle / library), "-o", str(exe)], capture_output=True, text=True)
            c.expect(build.returncode == 0, f"a C host builds against include/vorn.h and {library} {build.stderr[-500:]}")
            if build.returncode:
                continue
            out = wine(prefix, bundle, exe.name).stdout.splitlines()
            c.expect(len(out) == len(expected) and all(o.startswith(e) if e.endswith(" - ") else o == e
                                                      for o, e in zip(out, expected)),
                     f"the host linked with {library} gets {expected}, got {out}")
        cxx = subprocess.run([CROSS + "g++", "-std=c++20", "-Wall", "-Wextra", "-Werror", "-fsyntax-only", "-I",
                              str(bundle / "include"), "-x", "c++", "-"], input='#include "vorn.h"\n',
                             capture_output=True, text=True)
        c.expect(cxx.returncode == 0, f"include/vorn.h compiles as C++ {cxx.stderr[-300:]}")

        again = work / "again"
        subprocess.run([sys.executable, str(ROOT / "tools/make_dist.py"), "--build", a.build, "--manual", a.manual,
                        "--out", str(again)], check=True, capture_output=True)
        same = all((again / z.name).read_bytes() == z.read_bytes() for z in (zip_path, debug_zip))
        c.expect(same, "packaging the same build again gives byte-identical zips")
    finally:
        if prefix.exists():
            subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=str(prefix)), capture_output=True)
        if a.keep:
            print(f"kept {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)

    if c.problems:
        print(f"FAILED: {len(c.problems)} check(s)")
        return 1
    print("the bundle works on its own")
    return 0


if __name__ == "__main__":
    sys.exit(main())
