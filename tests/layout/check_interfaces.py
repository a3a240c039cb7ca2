#!/usr/bin/env python3
"""The stand-ins build on the outside interfaces only: no stand-in source includes a header
that lives in src/, and no stand-in CMake file names a folder of src/."""
import re
import sys
from pathlib import Path

root = Path(sys.argv[1])
library_headers = {p.name for p in (root / "src").rglob("*.h")}
faults = []
for path in sorted((root / "standins").rglob("*")):
    if path.suffix in {".cpp", ".h", ".c"}:
        for number, line in enumerate(path.read_text().splitlines(), 1):
            match = re.match(r'\s*#\s*include\s*"([^"]+)"', line)
            if match and (Path(match.group(1)).name in library_headers or "src/" in match.group(1)):
                faults.append(f"{path.relative_to(root)}:{number}: includes {match.group(1)} from src/")
    elif path.name == "CMakeLists.txt":
        for number, line in enumerate(path.read_text().splitlines(), 1):
            if re.search(r"\{CMAKE_SOURCE_DIR\}/src\b|\.\./src\b", line):
                faults.append(f"{path.relative_to(root)}:{number}: names a folder of src/")
print("\n".join(faults) if faults else "stand-ins include nothing from src/")
sys.exit(1 if faults else 0)
