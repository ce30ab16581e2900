"""The start-up benchmark behind bench/startup.sh: from process start to the first painted
frame, the launcher (in a game folder, with its list served by nginx on 127.0.0.1 and a
local news page) against a bare frameless window of the same size showing the same picture,
both on one Xvfb, in alternating order, several rounds; prints the medians and their ratio.

Both programs write the monotonic clock at their first paint to the file named by
VESTREL_REPORT_FIRST_PAINT; the driver reads the same clock just before it starts them.
With --wine the peers are vestrel.exe and a bare Win32 window under Wine (one prefix for the
run); their clock is Wine's, so the driver times them by when the file appears instead.
"""

import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "e2e"))
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "win32"))
import harness  # noqa: E402
from wine import Wine  # noqa: E402

GOAL = 1.2


def first_paint(session, argv, env, cwd, report, wine=False):
    """Starts argv, waits for its first paint and ends it; returns the milliseconds from the
    start to the first paint."""
    if report.exists():
        report.unlink()
    env = dict(env, VESTREL_REPORT_FIRST_PAINT=Wine.path(report) if wine else str(report))
    started = time.monotonic_ns()
    proc = session.start(argv, env=env, cwd=cwd, group=True, log=cwd / "run.log")

    def painted():
        if proc.poll() is not None:
            raise RuntimeError(f"{argv[0]} ended with {proc.returncode} before its first "
                               "paint")
        return report.exists()

    harness.wait_for(f"the first paint of {argv[-1]}", painted, timeout=120, interval=0.001)
    painted_at = time.monotonic_ns() if wine else int(report.read_text())
    harness.stop(proc, group=True)
    return (painted_at - started) / 1e6


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--launcher", required=True)
    parser.add_argument("--bare", required=True)
    parser.add_argument("--rounds", type=int, default=21)
    parser.add_argument("--wine", action="store_true",
                        help="the peers are Windows programs: run them under Wine")
    args = parser.parse_args()
    work = Path(tempfile.mkdtemp(prefix="vestrel-bench-startup-"))
    try:
        with harness.Session() as session:
            # The launcher's list names no files and its own executable as it is: the
            # start-up fetches the list and has nothing more to do.
            updates = work / "www" / "updates"
            updates.mkdir(parents=True)
            binary = Path(args.launcher).read_bytes()
            name = "vestrel.exe" if args.wine else "vestrel"
            harness.write_update_list(
                updates, [], f"{name}|{harness.crc32_text(binary)}|{len(binary)}")
            news = work / "www" / "news.html"
            news.write_text("<!doctype html><html><body style='background:#ece2c8'>"
                            "<h1>News</h1></body></html>")
            nginx = harness.Nginx(session, work / "www", work / "nginx")
            xvfb = harness.Xvfb(session, work / "xvfb.log")
            game = work / "game"
            if args.wine:
                game.mkdir()
                launcher = game / name
                shutil.copy(args.launcher, launcher)
                harness.write_updater_ini(game, nginx.url("news.html"), nginx.url("updates/"))
                env = Wine(session, xvfb.display, work).env
                peers = {"launcher": ["wine", str(launcher)],
                         "bare": ["wine", str(Path(args.bare).resolve())]}
            else:
                launcher = harness.install_launcher(args.launcher, game)
                harness.write_updater_ini(game, news.as_uri(), nginx.url("updates/"))
                env = harness.launcher_env(xvfb.display, work / "home")
                peers = {"launcher": [str(launcher)], "bare": [str(Path(args.bare).resolve())]}
            report = work / "first-paint"
            times = {name: [] for name in peers}
            for name, argv in peers.items():  # warm-up: libraries into the page cache
                first_paint(session, argv, env, game, report, args.wine)
            for round_number in range(args.rounds):
                order = list(peers) if round_number % 2 == 0 else list(reversed(peers))
                for name in order:
                    times[name].append(
                        first_paint(session, peers[name], env, game, report, args.wine))
                print(f"round {round_number + 1}: " + ", ".join(
                    f"{name} {times[name][-1]:.1f} ms" for name in peers), flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    launcher_ms = statistics.median(times["launcher"])
    bare_ms = statistics.median(times["bare"])
    ratio = launcher_ms / bare_ms
    print(f"first painted frame, median of {args.rounds}: launcher {launcher_ms:.1f} ms, "
          f"bare window {bare_ms:.1f} ms")
    verdict = "met" if ratio <= GOAL else "missed"
    print(f"target startup_vs_bare: {ratio:.2f} (goal <= {GOAL}) {verdict}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
