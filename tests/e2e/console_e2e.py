#!/usr/bin/env python3
"""The console start-up (the real engine start-up without a window) updating a game folder
from nginx on 127.0.0.1, as a player's first run does: the stale and missing start-up files
fetched into their folders (one of them under a differently cased folder name), the current
one and the file checked only on request left alone, nothing half-written left behind; then,
told to end (Ctrl+C), it closes as the window does and deletes updates.lst.

The same test runs the Linux build and, through --runner scripts/wine-run, the Windows build
under Wine.

Usage: console_e2e.py --driver PATH [--runner PROGRAM] [--artifacts DIR]
"""

import argparse
import os
import random
import shutil
import signal
import sys
import tempfile
import traceback
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402

TIMEOUT = 90  # seconds for each thing the start-up must get done (Wine starts slowly)


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def make_update_directory(updates, driver_copy, scratch):
    """Publishes the files; returns {path in the list: (content, flag)}."""
    rng = random.Random(16)
    files = {
        "system\\l2.ini": (b"[Engine]\r\nResolution=1024x768\r\nVersion=103\r\n", "c"),
        "System\\Textures\\sky.utx": (rng.randbytes(300_000), "c"),
        "system\\current.dat": (b"already up to date\n", "c"),
        "maps\\extra.map": (b"only on request\n", "n"),
    }
    entries = []
    for relative, (content, flag) in files.items():
        parts = relative.split("\\")
        size = harness.pack(updates / ("/".join(parts) + ".7z"), parts[-1], content, scratch)
        entries.append(f"{relative}|{harness.crc32_text(content)}|{size}|{flag}")
    # The launcher's own entry names the copy in the game folder: no self-update.
    binary = driver_copy.read_bytes()
    harness.write_update_list(updates, entries, f"{driver_copy.name}|"
                              f"{harness.crc32_text(binary)}|{len(binary)}")
    return files


def prepare_game(game, files):
    """A game folder from before the update: one file stale, one current, one missing."""
    (game / "system").mkdir(parents=True, exist_ok=True)
    (game / "system" / "l2.ini").write_bytes(b"[Engine]\r\nVersion=102\r\n")
    (game / "system" / "current.dat").write_bytes(files["system\\current.dat"][0])
    os.utime(game / "system" / "current.dat", (1_000_000_000, 1_000_000_000))


def run(args, work, session):
    driver = Path(args.driver).resolve()
    artifacts = Path(args.artifacts).resolve() if args.artifacts else work / "artifacts"
    artifacts.mkdir(parents=True, exist_ok=True)
    www, game = work / "www", work / "game"
    updates = www / "updates"
    updates.mkdir(parents=True)
    game.mkdir()
    # Installed under the name a player has, with the build's own extension (.exe or none).
    installed = game / ("vestrel" + driver.suffix)
    shutil.copy2(driver, installed)
    files = make_update_directory(updates, installed, work / "scratch")
    prepare_game(game, files)
    nginx = harness.Nginx(session, www, work / "nginx")
    harness.write_updater_ini(game, "about:blank", nginx.url("updates/"))

    log = artifacts / "console.log"
    if log.exists():
        log.unlink()
    env = dict(os.environ, no_proxy="127.0.0.1,localhost", NO_PROXY="127.0.0.1,localhost")
    env.pop("VESTREL_DRIVER_LOG", None)
    argv = ([args.runner] if args.runner else []) + [str(installed)]
    # Started from another folder: the start-up finds its game folder by its own path.
    proc = session.start(argv, log=log, env=env, cwd=work)

    def said(text):
        check(proc.poll() is None,
              f"the start-up ended early ({proc.returncode}):\n{harness._tail(log)}")
        return log.exists() and text in log.read_text(errors="replace")

    harness.wait_for("the update run to end", lambda: said("] run ended"), TIMEOUT)
    output = log.read_text(errors="replace")
    check("error report" not in output and "message:" not in output,
          f"the start-up reported a problem:\n{output}")
    for relative in ("system\\l2.ini", "System\\Textures\\sky.utx"):
        on_disk = game / relative.replace("\\", "/").replace("System/", "system/")
        check(harness.file_crc_text(on_disk) == harness.crc32_text(files[relative][0]),
              f"{relative} is not up to date on disk")
    check(not (game / "System").exists(), "a second System folder was made beside system")
    check(not (game / "maps").exists(), "a file checked only on request was fetched")
    check(os.stat(game / "system" / "current.dat").st_mtime == 1_000_000_000,
          "a current file was rewritten")
    asked = [path for path, _ in nginx.requests()]
    # Each archive is asked for under its version, which the static server ignores.
    check(all("?v=" in path for path in asked if ".7z" in path),
          f"an archive was asked for without its version: {asked}")
    fetched = sorted(path.split("?")[0] for path in asked)
    check(fetched == sorted(["/updates/updates.lst", "/updates/system/l2.ini.7z",
                             "/updates/System/Textures/sky.utx.7z"]),
          f"the server was asked for {fetched}")
    check(not [p for p in game.rglob("*") if p.suffix in (".utmp", ".New", ".tmp")],
          "a download or a half-written file was left behind")
    check((game / "updates.lst").is_file(), "updates.lst is not in the game folder")

    # Ctrl+C (Wine turns SIGINT into the console's Ctrl+C event): the close as the window's.
    proc.send_signal(signal.SIGINT)
    try:
        status = proc.wait(TIMEOUT)
    except Exception:
        raise Failure("the start-up did not end on Ctrl+C") from None
    output = log.read_text(errors="replace")
    check(status == 0 and "] closed" in output,
          f"the start-up ended with status {status} on Ctrl+C:\n{output}")
    check(not (game / "updates.lst").exists(), "updates.lst is left after the close")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    parser.add_argument("--runner", help="runs the driver (scripts/wine-run for Windows)")
    parser.add_argument("--artifacts")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="vestrel-console-") as tmp, \
            harness.Session() as session:
        try:
            run(args, Path(tmp), session)
        except (Failure, TimeoutError, RuntimeError) as error:
            traceback.print_exc()
            print(f"FAILED: {error}", file=sys.stderr)
            return 1
    print("console start-up: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
