#!/usr/bin/env python3
"""Generate everything that lists the library's exports or the engine's imports.

Sources: src/core/exports.table (the exports) and interfaces/fmod_imports.txt (the engine's
decorated names). Outputs, each on request:
  --def FILE [--families A,B]   module-definition file of VORN.dll (only the built families)
  --runner-table FILE           C++ call table of the host runner
  --bodies FILE                 header that renames each export's definition to its body
  --guards FILE [--families A,B]  the exports themselves: each calls its body under ExportGuard
  --fmod-import-def FILE        dlltool input: import library for fmod.dll by decorated name
  --fmod-standin-def FILE       module-definition file of the stand-in fmod.dll
  --write-docs                  include/vorn.h, docs/exports.tsv, docs/exports.md, docs/exports.json
  --check-docs                  fail if those four differ from what the table gives
"""
import argparse
import json
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
KIND_C = {"r": "double", "s": "const char*"}
RESULT_C = {"r": "double", "s": "const char*"}
KIND_WORD = {"r": "real", "s": "string"}
# What the failure column may hold for each result kind (besides "none").
FAILURE_FORMS = {"r": r"-?[0-9]+(\.[0-9]+)?|nan", "s": r'null|"[^"]*"'}


class Export:
    def __init__(self, name, family, args, result, summary, failure):
        self.name, self.family, self.args, self.result, self.summary = name, family, args, result, summary
        self.failure = failure  # the table's notation, alternatives split: ["-1", "0"]; [] for none

    @property
    def kinds(self):
        return "".join(kind for _, kind in self.args)


def read_exports():
    exports = []
    for number, line in enumerate((ROOT / "src/core/exports.table").read_text().splitlines(), 1):
        if not line.strip() or line.startswith("#"):
            continue
        cells = [c.strip() for c in line.split("|")]
        if len(cells) != 6:
            sys.exit(f"exports.table:{number}: expected 6 cells")
        name, family, arg_text, result, summary, failure_text = cells
        if not name.startswith(f"VORN_{family}_"):
            sys.exit(f"exports.table:{number}: {name} is not in family {family}")
        args = []
        if arg_text != "-":
            for item in arg_text.split():
                arg_name, kind = item.split(":")
                if kind not in KIND_C:
                    sys.exit(f"exports.table:{number}: unknown kind {kind}")
                args.append((arg_name, kind))
        if result not in RESULT_C:
            sys.exit(f"exports.table:{number}: unknown result {result}")
        failure = [] if failure_text == "none" else failure_text.split(" or ")
        for value in failure:
            if not re.fullmatch(FAILURE_FORMS[result], value):
                sys.exit(f"exports.table:{number}: {value!r} is no failure result of kind {result}")
        exports.append(Export(name, family, args, result, summary, failure))
    names = [e.name for e in exports]
    if len(set(names)) != len(names):
        sys.exit("exports.table: duplicate names")
    return exports


def read_imports():
    lines = (ROOT / "interfaces/fmod_imports.txt").read_text().splitlines()
    return [l.strip() for l in lines if l.strip() and not l.startswith("#")]


def c_prototype(e):
    params = ", ".join(f"{KIND_C[k]} {n}" for n, k in e.args) or "void"
    return f"{RESULT_C[e.result]} VORN_CDECL {e.name}({params});"


def header(exports):
    out = ["/* VORN.dll: the exports for C and C++ hosts. Generated from src/core/exports.table. */",
           "#ifndef VORN_H", "#define VORN_H", "",
           "#if defined(_WIN32)", "#define VORN_CDECL __cdecl", "#else", "#define VORN_CDECL", "#endif", "",
           "#ifdef __cplusplus", 'extern "C" {', "#endif", ""]
    family = None
    for e in exports:
        if e.family != family:
            family = e.family
            out.append(f"/* {family} */")
        out.append(f"/* {e.summary} */")
        out.append(c_prototype(e))
    out += ["", "#ifdef __cplusplus", "}", "#endif", "", "#endif", ""]
    return "\n".join(out)


def tsv(exports):
    rows = ["name\tfamily\targuments\tresult"]
    for e in exports:
        args = ",".join(KIND_WORD[k] for _, k in e.args)
        rows.append(f"{e.name}\t{e.family}\t{args}\t{KIND_WORD[e.result]}")
    return "\n".join(rows) + "\n"


def markdown(exports):
    out = ["# VORN.dll exports", "",
           "Generated from `src/core/exports.table`. Every export uses the C calling convention; a real is a",
           "64-bit double, a string a pointer to zero-terminated 8-bit text. The text of a string result",
           "belongs to the library and keeps until that export is called again.", "",
           "The failure column gives the result of a call that fails, is refused or finds nothing (`null`: a",
           "null string); it can also be an ordinary answer, such as a count of 0. \"none\": no result marks",
           "a failure.", "",
           "| export | arguments | result | what it does | failure |", "|---|---|---|---|---|"]
    for e in exports:
        args = ", ".join(f"{n} ({KIND_WORD[k]})" for n, k in e.args) or "none"
        failure = " or ".join(f"`{v}`" for v in e.failure) or "none"
        out.append(f"| `{e.name}` | {args} | {KIND_WORD[e.result]} | {e.summary.replace('|', chr(92) + '|')} "
                   f"| {failure} |")
    return "\n".join(out) + "\n"


def failure_value(value):
    """A failure notation as JSON: a number, "NaN", null for the null string, or the text."""
    if value == "null":
        return None
    if value.startswith('"'):
        return value[1:-1]
    if value == "nan":
        return "NaN"
    return float(value) if "." in value else int(value)


def exports_json(exports):
    document = {
        "about": "The exports of VORN.dll, generated from src/core/exports.table. Every export is cdecl; "
                 "a real is a 64-bit double, a string a pointer to zero-terminated 8-bit text. failure: "
                 "the results of a call that fails, is refused or finds nothing (null: a null string; "
                 "\"NaN\" for a real; empty: no result marks a failure).",
        "exports": [{
            "name": e.name, "family": e.family,
            "arguments": [{"name": n, "kind": KIND_WORD[k]} for n, k in e.args],
            "result": KIND_WORD[e.result], "summary": e.summary,
            "failure": [failure_value(v) for v in e.failure],
        } for e in exports],
    }
    return json.dumps(document, indent=2) + "\n"


def runner_table(exports):
    out = ["// Generated from src/core/exports.table: how the host runner calls each export.", ""]
    for e in exports:
        params = ", ".join(KIND_C[k] for _, k in e.args)
        values = ", ".join(f"a[{i}].{'real' if k == 'r' else 'text'}" for i, (_, k) in enumerate(e.args))
        ftype = f"{RESULT_C[e.result]} (VORN_CDECL*)({params})"
        out.append(f'{{"{e.name}", "{e.kinds}", \'{e.result}\', [](void* f, const CallArg* a) {{ '
                   f'(void)a; return CallResult::of(reinterpret_cast<{ftype}>(f)({values})); }}}},')
    return "\n".join(out) + "\n"


BODY_PREFIX = "vorn_body_"


def body_prototype(e):
    params = ", ".join(f"{KIND_C[k]} {n}" for n, k in e.args) or "void"
    return f"{RESULT_C[e.result]} VORN_CDECL {BODY_PREFIX}{e.name}({params});"


def bodies_header(exports):
    """Every definition written as VORN_X becomes the body vorn_body_VORN_X, declared with the
    table's kinds (C linkage: a definition that disagrees does not compile). The exported
    VORN_X is the guard generated beside it."""
    out = ["// Generated from src/core/exports.table: export definitions are bodies; the exports are guards.",
           "#pragma once", "", '#include "vorn.h"', "", 'extern "C" {']
    out += [body_prototype(e) for e in exports]
    out += ["}", "", "#ifndef VORN_GUARDS"]
    out += [f"#define {e.name} {BODY_PREFIX}{e.name}" for e in exports]
    out += ["#endif"]
    return "\n".join(out) + "\n"


def guard_failure(e):
    """What a guard answers when its body throws: the table's (first) failure result; an export
    without one answers 0 or the empty text."""
    value = e.failure[0] if e.failure else ("0" if e.result == "r" else '""')
    if value == "nan":
        return "std::numeric_limits<double>::quiet_NaN()"
    if value == "null":
        return "nullptr"
    return value


def guards(exports, families):
    chosen = [e for e in exports if families is None or e.family in families]
    out = ["// Generated from src/core/exports.table: the exports. Each runs its body under the",
           "// library's floating-point modes and turns an exception into the failure result.",
           "#include <limits>", "", "#define VORN_GUARDS", '#include "export_bodies.h"', '#include "export_guard.h"', ""]
    for e in chosen:
        params = ", ".join(f"{KIND_C[k]} {n}" for n, k in e.args) or "void"
        names = ", ".join(n for n, _ in e.args)
        out.append(f"VORN_EXPORTED {RESULT_C[e.result]} VORN_CDECL {e.name}({params}) {{")
        out.append("    vorn::ExportGuard guard;")
        out.append(f"    try {{ return {BODY_PREFIX}{e.name}({names}); }} catch (...) {{ return {guard_failure(e)}; }}")
        out.append("}")
    return "\n".join(out) + "\n"


def vorn_def(exports, families):
    chosen = [e for e in exports if families is None or e.family in families]
    return "LIBRARY VORN.dll\nEXPORTS\n" + "".join(f"  {e.name}\n" for e in chosen)


def fmod_import_def(imports):
    body = "".join(f"  {name[1:]} == {name}\n" for name in imports)
    return "LIBRARY fmod.dll\nEXPORTS\n" + body


# Functions of the real engine beyond the interface the library imports, which the stand-in has
# as well (the engine-level replay calls them).
STANDIN_EXTRAS = ["_FMUSIC_IsFinished@4"]


def fmod_standin_def(imports):
    body = "".join(f"  {name} = {name[1:]}\n" for name in imports + STANDIN_EXTRAS)
    # The control entry for tests is exported by ordinal only, so the named exports stay those of
    # the real engine.
    return "LIBRARY fmod.dll\nEXPORTS\n" + body + "  standin_control @1000 NONAME\n"


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--def", dest="def_file")
    p.add_argument("--families")
    p.add_argument("--runner-table")
    p.add_argument("--bodies")
    p.add_argument("--guards")
    p.add_argument("--fmod-import-def")
    p.add_argument("--fmod-standin-def")
    p.add_argument("--write-docs", action="store_true")
    p.add_argument("--check-docs", action="store_true")
    a = p.parse_args()
    exports = read_exports()
    imports = read_imports()
    if len(imports) != 140 or len(set(imports)) != 140:
        sys.exit("fmod_imports.txt must hold 140 distinct names")

    def write(path, text):
        path = pathlib.Path(path)
        if not path.exists() or path.read_text() != text:
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)

    families = set(a.families.split(",")) if a.families else None
    if a.def_file:
        write(a.def_file, vorn_def(exports, families))
    if a.runner_table:
        write(a.runner_table, runner_table(exports))
    if a.bodies:
        write(a.bodies, bodies_header(exports))
    if a.guards:
        write(a.guards, guards(exports, families))
    if a.fmod_import_def:
        write(a.fmod_import_def, fmod_import_def(imports))
    if a.fmod_standin_def:
        write(a.fmod_standin_def, fmod_standin_def(imports))
    docs = {ROOT / "include/vorn.h": header(exports), ROOT / "docs/exports.tsv": tsv(exports),
            ROOT / "docs/exports.md": markdown(exports), ROOT / "docs/exports.json": exports_json(exports)}
    if a.write_docs:
        for path, text in docs.items():
            write(path, text)
    if a.check_docs:
        stale = [str(p.relative_to(ROOT)) for p, t in docs.items() if not p.exists() or p.read_text() != t]
        if stale:
            sys.exit("out of date, run tools/gen_exports.py --write-docs: " + ", ".join(stale))
        print(f"{len(exports)} exports: header and docs agree with the table")


if __name__ == "__main__":
    main()
