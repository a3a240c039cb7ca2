#!/usr/bin/env python3
"""Make the release bundle of VORN.dll from a Windows build and the rendered manual.

    make_dist.py --build build/win32 --manual build/manual --out dist

writes OUT/VORN-<version>-win32/ and OUT/VORN-<version>-win32.zip (the bundle), and beside them
OUT/VORN-<version>-win32-debug/ and its zip (VORN.dll.debug, the symbols stripped from the DLL).
The zips are reproducible: entries sorted, fixed permissions, every entry dated at
SOURCE_DATE_EPOCH (by default the time of the last commit), and nothing of the build machine
inside but in the debug file. Sources come from the tree as committed (git ls-files).
"""
import argparse
import datetime
import hashlib
import os
import pathlib
import re
import shutil
import subprocess
import sys
import zipfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tools"))
import gen_exports  # noqa: E402

CROSS = "i686-w64-mingw32-"
PLUGINS = ["in_wave.dll", "out_wavfile.dll"]
# Calls whose file argument the tour writes rather than reads.
WRITING_CALLS = {"VORN_R_Save"}


# binutils stamps the PE header of what strip and objcopy write with SOURCE_DATE_EPOCH, else
# with the time of day: 0, as the linker leaves it (no time stamp).
BINUTILS_ENV = dict(os.environ, SOURCE_DATE_EPOCH="0")


def run(*command, cwd=None):
    subprocess.run(command, check=True, env=BINUTILS_ENV, cwd=cwd)


def version():
    return (ROOT / "VERSION").read_text().strip()


def source_date_epoch():
    if "SOURCE_DATE_EPOCH" in os.environ:
        return int(os.environ["SOURCE_DATE_EPOCH"])
    out = subprocess.run(["git", "-C", str(ROOT), "log", "-1", "--format=%ct"], check=True,
                         capture_output=True, text=True).stdout
    return int(out.strip())


def tracked(folder):
    """The committed files of a tree folder, relative to the tree."""
    out = subprocess.run(["git", "-C", str(ROOT), "ls-files", "-z", folder], check=True,
                         capture_output=True, text=True).stdout
    return sorted(p for p in out.split("\0") if p)


def copy(source, target):
    target.parent.mkdir(parents=True, exist_ok=True)
    shutil.copyfile(source, target)


def strip(source, target):
    target.parent.mkdir(parents=True, exist_ok=True)
    run(CROSS + "strip", "--strip-all", "-o", str(target), str(source))


def tour_scripts(stage, build):
    """The tour, named from the bundle's top folder: its files in examples/files, the plug-ins in
    plugins/. Every file a script reads must be in the bundle."""
    files = stage / "examples/files"
    needed = {}

    def relocate(call, text):
        if text.startswith("../demo-files/"):
            name = text[len("../demo-files/"):]
            if call not in WRITING_CALLS:
                needed[name] = build / "demo-files" / name
            return "examples/files/" + name
        if text in PLUGINS:
            return "plugins/" + text
        if (build / "bin" / text).is_file() and text.endswith(".wav"):
            needed[text] = build / "bin" / text
            return "examples/files/" + text
        return text

    for script in sorted((ROOT / "demo/tour").glob("*.vsc")):
        lines = []
        for line in script.read_text().splitlines():
            if line.lstrip().startswith(("#", "@echo")):
                lines.append(line.replace("../demo-files", "examples/files"))
                continue
            call = line.split("(", 1)[0].strip()
            lines.append(re.sub(r'"([^"]*)"', lambda m: '"' + relocate(call, m.group(1)) + '"', line))
        target = stage / "examples" / script.name
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_text("\n".join(lines) + "\n")
    for name, source in sorted(needed.items()):
        if not source.is_file():
            sys.exit(f"make_dist: the tour needs {source}, which the build did not make")
        copy(source, files / name)


def manual_files(stage, build):
    """The sample files the manual's examples name as ${FIXTURES}/NAME, into examples/files,
    where the runner looks for them when FIXTURES is not set. Names of files that the build does
    not make are the examples' missing files, on purpose."""
    names = set()
    for doc in tracked("docs"):
        if doc.endswith(".md"):
            names.update(re.findall(r"\$\{FIXTURES\}/([A-Za-z0-9_.-]+)", (ROOT / doc).read_text()))
    for name in sorted(names):
        source = build / "demo-files" / name
        if source.is_file():
            copy(source, stage / "examples/files" / name)


def split_debug(dll, stage_dll, debug_file):
    """Strip the DLL into the bundle; its symbols go to a separate file it links to by name."""
    debug_file.parent.mkdir(parents=True, exist_ok=True)
    run(CROSS + "objcopy", "--only-keep-debug", str(dll), str(debug_file))
    strip(dll, stage_dll)
    # The link holds the file's base name and CRC; run where the debug file is, so no path of the
    # build machine gets in.
    run(CROSS + "objcopy", f"--add-gnu-debuglink={debug_file.name}", str(stage_dll.resolve()), cwd=debug_file.parent)


def write_sums(stage):
    lines = []
    for path in sorted(p for p in stage.rglob("*") if p.is_file()):
        relative = path.relative_to(stage).as_posix()
        lines.append(f"{hashlib.sha256(path.read_bytes()).hexdigest()}  {relative}\n")
    (stage / "SHA256SUMS").write_text("".join(lines))


def write_zip(stage, zip_path, epoch):
    stamp = datetime.datetime.fromtimestamp(max(epoch, 315532800), datetime.timezone.utc).timetuple()[:6]
    files = sorted((p for p in stage.rglob("*") if p.is_file()), key=lambda p: p.relative_to(stage).as_posix())
    zip_path.unlink(missing_ok=True)
    with zipfile.ZipFile(zip_path, "w") as archive:
        for path in files:
            info = zipfile.ZipInfo(f"{stage.name}/{path.relative_to(stage).as_posix()}", date_time=stamp)
            info.create_system = 3  # Unix, so the permission bits below are read back
            mode = 0o755 if path.suffix in (".dll", ".exe") else 0o644
            info.external_attr = (0o100000 | mode) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, path.read_bytes(), compresslevel=9)


def fresh(folder):
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir(parents=True)
    return folder


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", required=True, help="the Windows build tree (build/win32)")
    p.add_argument("--manual", required=True, help="the rendered HTML manual (build/manual)")
    p.add_argument("--out", required=True)
    a = p.parse_args()
    build, manual, out = pathlib.Path(a.build), pathlib.Path(a.manual), pathlib.Path(a.out)
    bin_dir = build / "bin"
    name = f"VORN-{version()}-win32"
    out.mkdir(parents=True, exist_ok=True)
    stage = fresh(out / name)
    debug_stage = fresh(out / f"{name}-debug")

    split_debug(bin_dir / "VORN.dll", stage / "VORN.dll", debug_stage / "VORN.dll.debug")
    strip(bin_dir / "fmod.dll", stage / "headless/fmod.dll")
    copy(ROOT / "release/headless-README.md", stage / "headless/README.md")
    for plugin in PLUGINS:
        strip(bin_dir / plugin, stage / "plugins" / plugin)
    strip(bin_dir / "vorn_run.exe", stage / "examples/vorn_run.exe")
    copy(ROOT / "release/examples-README.md", stage / "examples/README.md")
    tour_scripts(stage, build)
    # A host's own test on the stand-in engine, for users to copy.
    for source in ("jukebox.c", "check_jukebox.py", "README.md"):
        copy(ROOT / "examples/host_test" / source, stage / "examples/host_test" / source)
    for media in ("short.xm", "short.wav"):
        copy(build / "demo-files" / media, stage / "examples/files" / media)
    manual_files(stage, build)

    copy(ROOT / "include/vorn.h", stage / "include/vorn.h")
    lib = stage / "lib"
    copy(build / "libVORN.dll.a", lib / "libVORN.dll.a")
    (lib / "VORN.def").write_text(gen_exports.vorn_def(gen_exports.read_exports(), None))
    run("llvm-dlltool", "-m", "i386", "-D", "VORN.dll", "-d", str(lib / "VORN.def"), "-l", str(lib / "VORN.lib"))

    # docs/README.md tells the manual's writers how pages are made; readers start at the guide.
    for doc in tracked("docs"):
        if doc != "docs/README.md":
            copy(ROOT / doc, stage / doc)
    if not (manual / "index.html").is_file():
        sys.exit(f"make_dist: no rendered manual in {manual} (make manual)")
    for page in sorted(p for p in manual.rglob("*") if p.is_file()):
        copy(page, stage / "docs/html" / page.relative_to(manual))
    for listing in ("exports.tsv", "exports.json"):
        copy(ROOT / "docs" / listing, stage / listing)

    copy(ROOT / "LICENSE", stage / "LICENSE")
    copy(ROOT / "CHANGELOG.md", stage / "CHANGELOG.md")
    (stage / "README.md").write_text((ROOT / "release/bundle-README.md").read_text().replace("@VERSION@", version()))
    write_sums(stage)

    epoch = source_date_epoch()
    write_zip(stage, out / f"{name}.zip", epoch)
    write_zip(debug_stage, out / f"{name}-debug.zip", epoch)
    for made in (out / f"{name}.zip", out / f"{name}-debug.zip"):
        digest = hashlib.sha256(made.read_bytes()).hexdigest()
        print(f"{made}: {made.stat().st_size} bytes, sha256 {digest}")


if __name__ == "__main__":
    main()
