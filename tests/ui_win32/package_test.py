#!/usr/bin/env python3
"""The Windows .zip as an operator gets it: `cpack -G ZIP` in the Windows build makes one
folder holding vestrel.exe and vestrel-publish.exe, nothing else; both are stripped, the
launcher is at most 8 MB, and each needs no DLL but the system's (statically linked), so the
two files alone run in a game folder. The launcher carries its icon and its version resource.

Usage: package_test.py --cpack CPACK --build DIR --objdump OBJDUMP --version X.Y.Z
"""

import argparse
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

# DLLs every Windows installation has; anything else would have to ship beside the programs.
SYSTEM_DLLS = {
    "advapi32.dll", "bcrypt.dll", "comctl32.dll", "crypt32.dll", "gdi32.dll", "kernel32.dll",
    "msvcrt.dll", "ole32.dll", "oleaut32.dll", "shell32.dll", "user32.dll",
    "windowscodecs.dll", "ws2_32.dll", "secur32.dll", "iphlpapi.dll", "wldap32.dll",
    "shlwapi.dll", "uxtheme.dll", "normaliz.dll",
}
LAUNCHER_LIMIT = 8_000_000


def imported_dlls(objdump, program):
    dump = subprocess.run([objdump, "-p", str(program)], check=True, capture_output=True,
                          text=True).stdout
    return {line.split(":", 1)[1].strip().lower() for line in dump.splitlines()
            if line.strip().startswith("DLL Name:")}


def has_symbols(objdump, program):
    dump = subprocess.run([objdump, "-h", str(program)], check=True, capture_output=True,
                          text=True).stdout
    return ".debug_info" in dump


def resources_missing(program, version):
    """What of the launcher's own resources the file lacks: its version (as Windows shows it
    in the file's properties, and in its manifest's assembly identity) and its icon."""
    data = program.read_bytes()
    missing = []
    for key, value in (("ProductVersion", f"{version}.0"), ("OriginalFilename", "vestrel.exe")):
        if (key + "\0").encode("utf-16-le") not in data or \
                value.encode("utf-16-le") not in data:
            missing.append(f"version resource {key} {value}")
    identity = f'name="Vestrel" version="{version}.0"'.encode()
    if identity not in data:  # the manifest is kept as its UTF-8 text
        missing.append(f"manifest assembly identity {identity.decode()}")
    if b"\x89PNG\r\n" not in data:  # the icon's and the art's pictures are PNG images
        missing.append("pictures")
    return missing


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cpack", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--version", required=True)
    args = parser.parse_args()
    failures = []
    with tempfile.TemporaryDirectory(prefix="vestrel-win32-package-") as tmp:
        out = Path(tmp) / "out"
        done = subprocess.run([args.cpack, "-G", "ZIP", "-B", str(out)], cwd=args.build,
                              capture_output=True, text=True, timeout=240)
        if done.returncode != 0:
            print(done.stdout + done.stderr)
            print("FAILED: cpack -G ZIP")
            return 1
        zips = list(out.glob("*.zip"))
        if len(zips) != 1:
            print(f"FAILED: cpack made {[z.name for z in zips]}, not one .zip")
            return 1
        with zipfile.ZipFile(zips[0]) as archive:
            names = sorted(n for n in archive.namelist() if not n.endswith("/"))
            folder = zips[0].stem
            expected = [f"{folder}/vestrel-publish.exe", f"{folder}/vestrel.exe"]
            if names != expected:
                failures.append(f"{zips[0].name} holds {names}, not {expected}")
            archive.extractall(Path(tmp) / "unpacked")
        print(f"{zips[0].name}: {', '.join(names)}")
        for name in names:
            program = Path(tmp) / "unpacked" / name
            size = program.stat().st_size
            print(f"  {Path(name).name}: {size / 1e6:.1f} MB")
            foreign = imported_dlls(args.objdump, program) - SYSTEM_DLLS
            if foreign:
                failures.append(f"{name} needs DLLs beside it: {sorted(foreign)}")
            if has_symbols(args.objdump, program):
                failures.append(f"{name} is not stripped")
            if name.endswith("/vestrel.exe"):
                if size > LAUNCHER_LIMIT:
                    failures.append(f"vestrel.exe is {size} bytes, over {LAUNCHER_LIMIT}")
                failures += [f"vestrel.exe lacks its {what}"
                             for what in resources_missing(program, args.version)]
    for failure in failures:
        print(f"FAILED: {failure}")
    if failures:
        return 1
    print("package_test: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
