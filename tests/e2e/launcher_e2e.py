#!/usr/bin/env python3
"""The launcher program from end to end, as a player runs it: the real binary copied into a
game folder whose updater.ini points at nginx on 127.0.0.1, on an X server of its own. It
must bring the start-up files up to date (and only those), show the news page in its frame,
the start button and its cut-out outline, and on SIGTERM close cleanly and delete the list.
A second start in a folder whose launcher runs brings that one to the front and ends.

Usage: launcher_e2e.py --launcher PATH --resources DIR [--artifacts DIR]
                       [--save-screenshot PNG]
--artifacts keeps the last screenshot and the logs there; --save-screenshot writes the
checked screenshot, cropped to the window and a margin (docs/screenshot.png is made so).
"""

import argparse
import os
import random
import shutil
import signal
import sys
import tempfile
import time
import traceback
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402

WINDOW_SIZE = (800, 599)
NEWS_RECT = (14, 46, 774, 434)  # the visible page, in window coordinates
START_RECT = (686, 485, 96, 99)
GAUGE_RECTS = [(128, 531, 318, 5), (128, 546, 318, 5)]
CAPTIONS_RECT = (30, 521, 96, 36)  # "File Download" and "Total Progress": font-dependent
PAGE_COLOUR = (236, 226, 200)
WHITE = (255, 255, 255)
TIMEOUT = 60  # seconds for each thing the launcher must get done

NEWS_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>News</title><style>
html, body { margin: 0; height: 100%; overflow: hidden; background: rgb(236, 226, 200); }
body { font-family: "DejaVu Serif", serif; color: rgb(52, 40, 28); }
article { padding: 22px 34px 0; max-width: 640px; }
h1 { margin: 0 0 4px; font-size: 26px; color: rgb(122, 32, 40); }
.date { margin: 0 0 14px; font-size: 12px; color: rgb(120, 104, 84); letter-spacing: 1px; }
h2 { margin: 18px 0 4px; font-size: 17px; color: rgb(62, 48, 34); }
p { margin: 0 0 8px; font-size: 14px; line-height: 1.45; }
</style></head><body><article>
<h1>The northern passes are open</h1>
<div class="date">SERVER NEWS &middot; PATCH 1.0.3</div>
<p>The snows have melted early this year. Caravans may again cross the high passes to the
northern keeps, and the wardens report new beasts in the foothills.</p>
<h2>Maintenance</h2>
<p>The realms rest on Thursday from 06:00 to 08:00 while we bring the servers up to date.
The launcher fetches the new files for you; just press START when it is done.</p>
<h2>Autumn festival</h2>
<p>Lanterns, music and a tournament in the capital: join the festival from next week.</p>
</article></body></html>
"""


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def make_update_directory(updates, launcher, scratch):
    """Publishes the files the way an operator does; returns {path: (content, flag)}."""
    rng = random.Random(7)
    files = {
        # relative path in the list: (wanted content, flag)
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
    # The launcher's own entry names the copy in the game folder: nothing to replace.
    binary = Path(launcher).read_bytes()
    harness.write_update_list(updates, entries,
                              f"vestrel|{harness.crc32_text(binary)}|{len(binary)}")
    return files


def prepare_game(game, files):
    """A game folder from before the update: one file stale, one current, one missing."""
    (game / "system").mkdir(parents=True)
    (game / "system" / "l2.ini").write_bytes(b"[Engine]\r\nVersion=102\r\n")
    (game / "system" / "current.dat").write_bytes(files["system\\current.dat"][0])
    os.utime(game / "system" / "current.dat", (1_000_000_000, 1_000_000_000))


def files_updated(game, files):
    return all(harness.file_crc_text(game / "system" / name) == harness.crc32_text(content)
               for name, content in (("l2.ini", files["system\\l2.ini"][0]),
                                     ("Textures/sky.utx",
                                      files["System\\Textures\\sky.utx"][0])))


def expected_window(background):
    """The window's picture as the screen must show it: white where the key colour is cut."""
    key = bytes(background.pixel(0, 0))
    data = bytearray(background.data)
    for at in range(0, len(data), 3):
        if data[at:at + 3] == key:
            data[at:at + 3] = bytes(WHITE)
    return harness.Picture(background.width, background.height, bytes(data))


def compared_spans(y):
    """The spans [x0, x1) of row y that must show the window's picture: all but the controls
    that change with the run (the page, the bars, the two captions) and the start button."""
    cuts = sorted((left, left + width) for left, top, width, height
                  in [NEWS_RECT, START_RECT, CAPTIONS_RECT, *GAUGE_RECTS]
                  if top <= y < top + height)
    spans, x = [], 0
    for left, right in cuts:
        if left > x:
            spans.append((x, left))
        x = max(x, right)
    if x < WINDOW_SIZE[0]:
        spans.append((x, WINDOW_SIZE[0]))
    return spans


def visual_faults(shot, origin, background, expected, start_picture):
    """What the screenshot shows wrong, as a list of texts (empty: all as it should be)."""
    ox, oy = origin
    faults = []
    # The window shows its picture pixel for pixel, and the screen's white wherever the
    # picture has its key colour.
    key = background.pixel(0, 0)
    wrong_cut = wrong_art = 0
    for y in range(WINDOW_SIZE[1]):
        for x0, x1 in compared_spans(y):
            want = expected.data[(y * expected.width + x0) * 3:(y * expected.width + x1) * 3]
            start = ((oy + y) * shot.width + ox + x0) * 3
            if shot.data[start:start + len(want)] == want:
                continue
            for x in range(x0, x1):
                if shot.pixel(ox + x, oy + y) != expected.pixel(x, y):
                    if background.pixel(x, y) == key:
                        wrong_cut += 1
                    else:
                        wrong_art += 1
    if wrong_cut:
        faults.append(f"{wrong_cut} key-coloured pixels are not cut out")
    if wrong_art:
        faults.append(f"{wrong_art} pixels differ from the window's picture "
                      "(the status line must be empty after the start-up run)")
    # The news frame shows the page from its first to its last visible pixel, and the frame's
    # art just outside; the bottom band of the page is plain.
    left, top, width, height = NEWS_RECT
    band = [(x, y) for y in range(top + height - 60, top + height)
            for x in range(left, left + width)]
    off_page = sum(shot.pixel(ox + x, oy + y) != PAGE_COLOUR for x, y in band)
    if off_page:
        faults.append(f"{off_page} pixels of the news frame's bottom band are not the page")
    for x, y in ((left - 1, top + 100), (left + width, top + 100),
                 (left + 100, top - 1), (left + 100, top + height)):
        if shot.pixel(ox + x, oy + y) == PAGE_COLOUR:
            faults.append(f"the page shows outside its frame at ({x}, {y})")
    # The START button: its picture, with its red face, where the grey medallion was.
    sx, sy, sw, sh = START_RECT
    red = differing = 0
    for y in range(sh):
        for x in range(sw):
            r, g, b = got = shot.pixel(ox + sx + x, oy + sy + y)
            red += r >= 80 and r > 2 * g and r > 2 * b
            differing += got != start_picture.pixel(x, y)
    if red < 1000 or differing:
        faults.append(f"the START button is not shown ({red} red pixels, {differing} pixels "
                      "differ from its picture)")
    return faults


def run(args, work, session):
    launcher_build = Path(args.launcher).resolve()
    resources = Path(args.resources).resolve()
    artifacts = Path(args.artifacts).resolve() if args.artifacts else work / "artifacts"
    artifacts.mkdir(parents=True, exist_ok=True)
    www, game = work / "www", work / "game"
    updates = www / "updates"
    updates.mkdir(parents=True)
    files = make_update_directory(updates, launcher_build, work / "scratch")
    news = work / "news" / "index.html"
    news.parent.mkdir()
    news.write_text(NEWS_PAGE)

    nginx = harness.Nginx(session, www, work / "nginx")
    xvfb = harness.Xvfb(session, artifacts / "xvfb.log")
    launcher = harness.install_launcher(launcher_build, game)
    prepare_game(game, files)
    harness.write_updater_ini(game, news.as_uri(), nginx.url("updates/"))
    env = harness.launcher_env(xvfb.display, work / "home")
    env["QT_LOGGING_RULES"] = "vestrel.*=true"
    log = artifacts / "launcher.log"
    if log.exists():
        log.unlink()
    # Started from another folder: the launcher finds its game folder by its own path.
    proc = session.start([str(launcher)], log=log, env=env, cwd=work, group=True)

    def alive():
        check(proc.poll() is None, f"the launcher ended early ({proc.returncode})")

    def updated():
        alive()
        return files_updated(game, files)

    harness.wait_for("the start-up files to be updated", updated, TIMEOUT)
    check((game / "updates.lst").is_file(), "updates.lst is not in the game folder")
    check(not (game / "System").exists(), "a second System folder was made beside system")
    check(not (game / "maps").exists(), "a file checked only on request was fetched")
    check(os.stat(game / "system" / "current.dat").st_mtime == 1_000_000_000,
          "a current file was rewritten")
    fetched = [path.split("?")[0] for path, _ in nginx.requests()]
    check(sorted(fetched) == sorted(["/updates/updates.lst", "/updates/system/l2.ini.7z",
                                     "/updates/System/Textures/sky.utx.7z"]),
          f"the server was asked for {fetched}")
    check(not list(game.rglob("*.utmp")), "a download was left behind")
    check(not (game / "Update.sh").exists(), "a self-update was started")
    registry = work / "home" / "config" / "vestrel" / "registry.ini"
    check(registry.is_file() and "vestrel=dword:00002af9" in registry.read_text(),
          "the browser emulation value was not written")

    # The window: centred on the screen, without a window manager.
    window_id, (x, y, width, height) = harness.wait_for(
        "the window", lambda: alive() or xvfb.window("VSTL"), TIMEOUT)
    check((width, height) == WINDOW_SIZE, f"the window is {width}x{height}")
    check(abs(2 * x + width - xvfb.width) <= 1 and abs(2 * y + height - xvfb.height) <= 1,
          f"the window at ({x}, {y}) is not centred")
    icons = xvfb.icon_sizes(window_id)
    check(icons == [16, 32, 48, 64, 128, 256], f"the window offers icons of sizes {icons}")

    background = harness.Picture.load(resources / "background.png")
    expected = expected_window(background)
    start_picture = harness.Picture.load(resources / "imgbtn1_picture.png")
    last = {}

    def looks_right():
        alive()
        last["shot"] = shot = xvfb.screenshot()
        last["faults"] = visual_faults(shot, (x, y), background, expected, start_picture)
        return not last["faults"]

    try:
        harness.wait_for("the window to look right", looks_right, TIMEOUT, interval=0.25)
    except TimeoutError:
        if "shot" in last:
            last["shot"].save_png(artifacts / "screenshot.png")
        raise Failure("the window does not look right: " + "; ".join(last.get("faults", [])))
    last["shot"].save_png(artifacts / "screenshot.png")
    if args.save_screenshot:
        # The window and a margin, with the screen around and through its outline made clear.
        key = background.pixel(0, 0)

        def outside(sx, sy):
            wx, wy = sx - x, sy - y
            return not (0 <= wx < width and 0 <= wy < height) or background.pixel(wx, wy) == key

        margin = 8
        last["shot"].save_png(args.save_screenshot, clear=outside,
                              crop=(x - margin, y - margin, width + 2 * margin,
                                    height + 2 * margin))

    end_by_sigterm(proc, "the launcher")
    check(not (game / "updates.lst").exists(), "updates.lst is left after the close")
    check(files_updated(game, files), "the updated files changed at the close")

    terminate_during_message(launcher_build, work, session, nginx, xvfb, env, artifacts)
    start_without_game(launcher_build, work, session, nginx, xvfb, env, artifacts)
    window_destroyed_during_run(launcher_build, work, session, nginx, xvfb, env, artifacts)
    second_start_in_the_folder(launcher_build, work, session, nginx, xvfb, env, artifacts)
    speed_limited_run(launcher_build, work, session, nginx, env, artifacts)


def terminate_during_message(launcher_build, work, session, nginx, xvfb, env, artifacts):
    """A log-out while the start-up shows a message (the list could not be fetched) still ends
    the launcher: nobody is there to press the message's button."""
    game = work / "game-without-list"
    launcher = harness.install_launcher(launcher_build, game)
    harness.write_updater_ini(game, "about:blank", nginx.url("nowhere/"))
    proc = session.start([str(launcher)], log=artifacts / "launcher-message.log", env=env,
                         cwd=work, group=True)

    def message_shown():
        check(proc.poll() is None, f"the launcher ended early ({proc.returncode})")
        return len(xvfb.windows("VSTL")) >= 2  # the window and its message

    harness.wait_for("the message about the missing list", message_shown, TIMEOUT)
    proc.send_signal(signal.SIGTERM)
    try:
        status = proc.wait(10)
    except Exception:
        raise Failure("the launcher did not end on SIGTERM while it showed a message") from None
    check(status == 0, f"the launcher ended with status {status} on SIGTERM during a message")


def start_shown(shot, origin):
    """Whether the START button shows its red face at the window's origin."""
    sx, sy, sw, sh = START_RECT
    red = 0
    for y in range(sh):
        for x in range(sw):
            r, g, b = shot.pixel(origin[0] + sx + x, origin[1] + sy + y)
            red += r >= 80 and r > 2 * g and r > 2 * b
    return red >= 1000


def start_without_game(launcher_build, work, session, nginx, xvfb, env, artifacts):
    """START with the default game program missing (its folder there, the program not) names
    the program and leaves the launcher open: no Wine advice, no silent close."""
    game = work / "game-without-program"
    launcher = harness.install_launcher(launcher_build, game)
    (game / "system-eu").mkdir()
    empty = work / "www" / "empty"
    empty.mkdir(parents=True)
    harness.write_update_list(empty, [])
    harness.write_updater_ini(game, "about:blank", nginx.url("empty/"), game_exe=None)
    log = artifacts / "launcher-without-game.log"
    proc = session.start([str(launcher)], log=log, env=env, cwd=work, group=True)

    def alive():
        check(proc.poll() is None, f"the launcher ended ({proc.returncode})")

    _, (x, y, _, _) = harness.wait_for("the window", lambda: alive() or xvfb.window("VSTL"),
                                       TIMEOUT)
    harness.wait_for("the START button", lambda: alive() or start_shown(xvfb.screenshot(), (x, y)),
                     TIMEOUT, interval=0.25)
    sx, sy, sw, sh = START_RECT
    xvfb.click(x + sx + sw // 2, y + sy + sh // 2)
    program = game.resolve() / "system-eu" / "l2.exe"
    wanted = f'The game could not be found: "{program}".'

    def told():
        alive()
        return wanted in log.read_text(errors="replace") and len(xvfb.windows("VSTL")) >= 2

    harness.wait_for("the message naming the missing game", told, TIMEOUT)
    check("Wine" not in log.read_text(errors="replace"), "the player was told to install Wine")
    time.sleep(1)
    alive()
    check(len(xvfb.windows("VSTL")) >= 2, "the launcher's window or its message went away")
    proc.send_signal(signal.SIGTERM)
    try:
        status = proc.wait(TIMEOUT)
    except Exception:
        raise Failure("the launcher did not end on SIGTERM after the missing game") from None
    check(status == 0, f"the launcher ended with status {status} after the missing game")


def speed_limited_run(launcher_build, work, session, nginx, env, artifacts):
    """MaxDownloadKBps in updater.ini holds the run's parallel downloads together to the limit:
    1.2 MB at 400 KB/s takes three seconds however fast the link."""
    updates = work / "www" / "limited" / "updates"
    updates.mkdir(parents=True)
    entries, contents, total = [], {}, 0
    for number in range(4):
        name = f"part{number}.bin"
        contents[name] = random.Random(29 + number).randbytes(300_000)
        size = harness.pack(updates / "data" / f"{name}.7z", name, contents[name],
                            work / "scratch")
        total += size
        entries.append(f"data\\{name}|{harness.crc32_text(contents[name])}|{size}|c")
    harness.write_update_list(updates, entries)
    game = work / "game-limited"
    launcher = harness.install_launcher(launcher_build, game)
    harness.write_updater_ini(game, "about:blank", nginx.url("limited/updates/"))
    with open(game / "updater.ini", "ab") as ini:
        ini.write(b"MaxDownloadKBps=400\r\n")
    proc = session.start([str(launcher)], log=artifacts / "launcher-limited.log", env=env,
                         cwd=work, group=True)

    def alive():
        check(proc.poll() is None, f"the launcher ended early ({proc.returncode})")

    def updated():
        alive()
        return all((game / "data" / name).is_file() and
                   (game / "data" / name).read_bytes() == content
                   for name, content in contents.items())

    harness.wait_for("the list", lambda: alive() or (game / "updates.lst").is_file(), TIMEOUT)
    started = time.monotonic()
    harness.wait_for("the limited files to be updated", updated, TIMEOUT, interval=0.05)
    took = time.monotonic() - started
    # A tenth of a second's worth may come at once; a busy machine only makes it slower.
    least = (total - 40_000) / 400_000
    check(took >= 0.9 * least, f"{total} bytes came in {took:.2f} s under a 400 KB/s limit")
    proc.send_signal(signal.SIGTERM)
    check(proc.wait(TIMEOUT) == 0, "the limited launcher did not end cleanly on SIGTERM")


def window_destroyed_during_run(launcher_build, work, session, nginx, xvfb, env, artifacts):
    """Another X client destroying the main window while a file downloads (rather than asking
    it to close) is a close: the run stops, updates.lst is deleted and the launcher ends."""
    updates = work / "www" / "slow" / "updates"
    updates.mkdir(parents=True)
    content = random.Random(18).randbytes(2_000_000)  # half a minute at the trickle's rate
    size = harness.pack(updates / "data" / "big.bin.7z", "big.bin", content, work / "scratch")
    harness.write_update_list(updates, [f"data\\big.bin|{harness.crc32_text(content)}|{size}|c"])
    game = work / "game-destroyed"
    launcher = harness.install_launcher(launcher_build, game)
    (game / "data").mkdir()
    (game / "data" / "big.bin").write_bytes(b"stale")
    harness.write_updater_ini(game, "about:blank", nginx.url("slow/updates/"))
    proc = session.start([str(launcher)], log=artifacts / "launcher-destroyed.log", env=env,
                         cwd=work, group=True)

    def alive():
        check(proc.poll() is None, f"the launcher ended early ({proc.returncode})")

    harness.wait_for("the list", lambda: alive() or (game / "updates.lst").is_file(), TIMEOUT)
    # The run is under way; the window is complete once its news frame shows the blank page.
    left, top, width, height = NEWS_RECT

    def complete_window():
        alive()
        found = xvfb.window("VSTL")
        if not found:
            return None
        window_id, (x, y, _, _) = found
        shot = xvfb.screenshot()
        return shot.pixel(x + left + width // 2, y + top + height // 2) == WHITE and window_id

    def destroyed():
        window_id = complete_window()
        # A window that is gone already was one the program replaced: the next one is looked up.
        return window_id and xvfb.destroy_window(window_id)

    harness.wait_for("the complete window to be destroyed", destroyed, TIMEOUT, interval=0.25)
    try:
        status = proc.wait(15)  # the download alone would take twice as long
    except Exception:
        raise Failure("the launcher runs on after its window was destroyed") from None
    check(status == 0, f"the launcher ended with status {status} after its window was destroyed")
    check(not (game / "updates.lst").exists(), "updates.lst is left after the window was destroyed")
    check((game / "data" / "big.bin").read_bytes() == b"stale", "the run was not stopped")
    # What arrived of the archive may be kept under a name of its own for the next run (when
    # the server named a validator and a byte had come), never under the download's name.
    left = sorted(p.name for p in game.rglob("*") if p.name != "big.bin.upart")
    check(left == ["big.bin", "data", "updater.ini", "vestrel"], f"the game folder holds {left}")
    harness.wait_for("the archive's request in the server's log",
                     lambda: "/slow/updates/data/big.bin.7z"
                     in [p.split("?")[0] for p, _ in nginx.requests()],
                     10)


def second_start_in_the_folder(launcher_build, work, session, nginx, xvfb, env, artifacts):
    """A second start in a game folder whose launcher runs brings that launcher's window to the
    front (from under another program's window) and ends, without fetching anything."""
    game = work / "game-started-twice"
    launcher = harness.install_launcher(launcher_build, game)
    listed = work / "www" / "twice"
    listed.mkdir(parents=True)
    harness.write_update_list(listed, [])
    harness.write_updater_ini(game, "about:blank", nginx.url("twice/"))
    first = session.start([str(launcher)], log=artifacts / "launcher-first.log", env=env,
                          cwd=work, group=True)

    def alive():
        check(first.poll() is None, f"the first launcher ended ({first.returncode})")

    _, (x, y, width, height) = harness.wait_for(
        "the first launcher's window", lambda: alive() or xvfb.window("VSTL"), TIMEOUT)
    harness.wait_for("the first launcher's start-up",
                     lambda: alive() or (game / "updates.lst").is_file(), TIMEOUT)
    # Qt makes the window anew once the news view is in it; only then is it the one to cover.
    log = artifacts / "launcher-first.log"
    harness.wait_for("the news view", lambda: alive() or "qt.webenginecontext" in
                     log.read_text(errors="replace"), TIMEOUT)

    def window_id():
        found = xvfb.window("VSTL")
        return found[0] if found else None

    settled = [window_id()]

    def same_window():
        alive()
        settled.append(window_id())
        return settled[-1] is not None and settled[-1] == settled[-2]
    harness.wait_for("the window to settle", same_window, TIMEOUT, interval=0.5)
    close_cover, cover = xvfb.cover(x - 10, y - 10, width + 20, height + 20)

    def covered():
        # A window the launcher maps anew after all (on a busy machine its last showing can
        # come late) goes on top: the other program is brought forward again, as a player
        # would click it, until it stays there.
        alive()
        if xvfb.above(cover, window_id()):
            return True
        xvfb.raise_cover(cover)
        return False
    try:
        harness.wait_for("the other program's window on top", covered, TIMEOUT, interval=0.2)
        second = session.start([str(launcher)], log=artifacts / "launcher-second.log", env=env,
                               cwd=work, group=True)
        try:
            status = second.wait(TIMEOUT)
        except Exception:
            raise Failure("the second start in the same folder runs on") from None
        check(status == 0, f"the second start ended with status {status}")
        harness.wait_for("the first launcher's window in front",
                         lambda: alive() or xvfb.above(window_id(), cover), TIMEOUT)
    finally:
        close_cover()
    # The second launcher has ended, so a window of its own cannot stay; what is checked is that
    # the first one opened none beside its own. Qt may be making its window anew just then (the
    # old one not yet gone), so the one window is waited for rather than counted once.
    harness.wait_for("one launcher window (a second window is open)",
                     lambda: alive() or len(xvfb.windows("VSTL")) == 1, TIMEOUT)
    asked = [path for path, _ in nginx.requests() if path.startswith("/twice/")]
    check(asked == ["/twice/updates.lst"], f"the server was asked for {asked}")
    end_by_sigterm(first, "the first launcher")
    left = sorted(p.name for p in game.iterdir())
    check(left == ["updater.ini", "vestrel"], f"the game folder holds {left}")


def end_by_sigterm(proc, what):
    """A session log-out: SIGTERM closes the window the same way as its close button."""
    proc.send_signal(signal.SIGTERM)
    try:
        status = proc.wait(TIMEOUT)
    except Exception:
        raise Failure(f"{what} did not end on SIGTERM") from None
    check(status == 0, f"{what} ended with status {status} on SIGTERM")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--launcher", required=True)
    parser.add_argument("--resources", required=True)
    parser.add_argument("--artifacts")
    parser.add_argument("--save-screenshot")
    args = parser.parse_args()
    for tool in ("nginx", "Xvfb", "xdotool", "xprop", "import", "convert", "7zz"):
        if shutil.which(tool) is None:
            print(f"launcher_e2e: {tool} is missing (scripts/setup installs it)", file=sys.stderr)
            return 1
    work = Path(tempfile.mkdtemp(prefix="vestrel-e2e-"))
    try:
        with harness.Session() as session:
            run(args, work, session)
    except (Failure, TimeoutError, RuntimeError) as error:
        print(f"launcher_e2e: FAILED: {error}", file=sys.stderr)
        log = (Path(args.artifacts) if args.artifacts else work / "artifacts") / "launcher.log"
        if log.exists():
            print("--- launcher log (last lines)", file=sys.stderr)
            print("\n".join(log.read_text(errors="replace").splitlines()[-40:]),
                  file=sys.stderr)
        return 1
    except Exception:
        traceback.print_exc()
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("launcher_e2e: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
