#!/usr/bin/env python3
"""vestrel.exe under Wine, as a player runs it: copied into a game folder whose updater.ini
points at nginx on 127.0.0.1, on an X server of its own. The start-up brings the start-up
files up to date (and only those); the window shows its picture with the cut-out outline;
Settings then Apply writes system\\option.ini byte for byte as the Linux dialog does; START
runs a small Windows program in its folder and closes the launcher, which deletes the list.
A second start in the same folder brings the running launcher to the front and ends.
One Full Check after the operator publishes again goes by the new list, past a damaged archive.
A second game folder's list names a new launcher: the launcher swaps itself through
Update.bat and the new one comes up, while a third folder's launcher of the same name runs on;
the window system's close (Alt+F4) ends it. There the old texture file and the old launcher are
brought up to date by patches: their archives are not served at all.

Usage: launcher_test.py --launcher vestrel.exe --game-program fake_game.exe --resources DIR
                        [--artifacts DIR]
"""

import hashlib
import random
import shutil
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "e2e"))
import harness  # noqa: E402
from wine import Wine, run_test  # noqa: E402
from windows_test import outline_faults  # noqa: E402

TIMEOUT = 90  # seconds for each thing the launcher must get done (Wine starts slowly)
TITLE = "VSTL"
WINDOW = (800, 599)
DIALOG = (200, 250)
SETTINGS = (713 + 26, 19 + 7)
START = (686 + 48, 485 + 49)
CHECK = (469 + 50, 506 + 13)  # Full Check
APPLY = (38 + 29, 210 + 12)
SKIP = [(30, 521, 96, 36), (112, 506, 351, 21), (469, 506, 101, 57), (686, 485, 96, 99),
        (768, 15, 20, 20), (713, 19, 52, 15), (128, 531, 318, 20)]  # controls, font-dependent text
# What Apply writes into a new option.ini when no system-eu\option.ini was read; the options
# model's own test (tests/ui_model/game_options_test.cpp) holds the Linux build to these bytes.
DEFAULT_OPTIONS = (b"[Video]\r\nGamePlayViewportX=\r\nGamePlayViewportY=\r\nColorBits=16\r\n"
                   b"RefreshRate=\r\nIsKeepMinFrameRate=true\r\nStartupFullScreen=false\r\n\r\n"
                   b"[Game]\r\nPartyLooting=0\r\n")


def make_patch(old, new, scratch):
    """A patch from old to new, made by the zstd tool: the form the launcher applies."""
    scratch.mkdir(parents=True, exist_ok=True)
    (scratch / "old").write_bytes(old)
    (scratch / "new").write_bytes(new)
    subprocess.run(["zstd", "-q", "-f", "-19", "--long=31", "--patch-from", str(scratch / "old"),
                    str(scratch / "new"), "-o", str(scratch / "patch")], check=True,
                   capture_output=True)
    return (scratch / "patch").read_bytes()


def offer_patch(updates, relative, old, new, scratch):
    """Writes a patch from old beside relative's archive; its value in section patches."""
    patch = make_patch(old, new, scratch)
    digest = hashlib.sha256(patch).hexdigest()
    base = harness.crc32_text(old)
    (updates / f"{relative.replace(chr(92), '/')}.{base}-{digest[:16]}.vpatch").write_bytes(patch)
    return f"{len(new)}|{hashlib.sha256(new).hexdigest()}|{base}:{len(patch)}:{digest}"


def publish(updates, files, self_name, self_bytes, scratch, patched_from=None):
    """patched_from: old contents by path (self_name for the launcher) that get a patch to
    the new one, while their archives are left out."""
    patched_from = patched_from or {}
    entries = []
    patches = []
    for number, (relative, (content, flag)) in enumerate(files.items(), 1):
        parts = relative.split("\\")
        size = harness.pack(updates / ("/".join(parts) + ".7z"), parts[-1], content, scratch)
        entries.append(f"{relative}|{harness.crc32_text(content)}|{size}|{flag}")
        if relative in patched_from:
            (updates / ("/".join(parts) + ".7z")).unlink()
            patches.append(f"F{number}=" + offer_patch(updates, relative, patched_from[relative],
                                                       content, scratch))
    size = harness.pack(updates / f"{self_name}.7z", f"{self_name}.New", self_bytes, scratch)
    if self_name in patched_from:
        (updates / f"{self_name}.7z").unlink()
        patches.append("IAM=" + offer_patch(updates, self_name, patched_from[self_name],
                                            self_bytes, scratch))
    harness.write_update_list(updates, entries,
                              f"{self_name}|{harness.crc32_text(self_bytes)}|{size}")
    if patches:
        with open(updates / "updates.lst", "ab") as out:
            out.write(("[patches]\r\n" + "".join(p + "\r\n" for p in patches)).encode())


def make_game(game, launcher, game_program, news_url, updates_url):
    (game / "system").mkdir(parents=True)
    shutil.copy(launcher, game / "vestrel.exe")
    shutil.copy(game_program, game / "system" / "game.exe")
    (game / "system" / "l2.ini").write_bytes(b"stale\r\n")
    harness.write_updater_ini(game, news_url, updates_url, "system\\game.exe")


def up_to_date(game, files, flag):
    for relative, (content, f) in files.items():
        if f != flag:
            continue
        path = game / relative.replace("\\", "/")
        if not path.is_file() or path.read_bytes() != content:
            return False
    return not list(game.rglob("*.utmp"))


def run(args, work, artifacts):
    background = harness.Picture.load(Path(args.resources) / "background.png")
    launcher = Path(args.launcher)
    rng = random.Random(17)
    files = {
        "system\\l2.ini": (b"[Engine]\r\nVersion=104\r\n", "c"),
        "system\\Textures\\sky.utx": (rng.randbytes(200_000), "c"),
        "maps\\extra.map": (b"only on request\n", "n"),
    }

    with harness.Session() as session:
        www = work / "www"
        (www / "one").mkdir(parents=True)
        (www / "two").mkdir(parents=True)
        (www / "news.html").write_text("<html><body>News</body></html>")
        nginx = harness.Nginx(session, www, work / "nginx")
        xvfb = harness.Xvfb(session, work / "xvfb.log")
        wine = Wine(session, xvfb.display, work)

        def xdo(*argv):
            return subprocess.run(["xdotool", *[str(a) for a in argv]], check=True, timeout=20,
                                  env=wine.env, capture_output=True, text=True).stdout

        def window():
            found = xvfb.window(TITLE)
            return found if found and found[1][2:] == WINDOW else None

        # The command line, as on Linux.
        status, output = wine.run([launcher, "--version"], timeout=120)
        assert status == 0 and "Vestrel 1.0.0" in output, f"--version: {status} {output!r}"
        status, output = wine.run([launcher, "--help"], timeout=60)
        assert status == 0 and "--version" in output, f"--help: {status} {output!r}"
        status, output = wine.run([launcher, "--bogus"], timeout=60)
        assert status == 2 and "unknown argument" in output, f"--bogus: {status} {output!r}"
        size = launcher.stat().st_size
        print(f"vestrel.exe: {size / 1e6:.1f} MB; --version, --help and refusals as on Linux")
        assert size <= 8_000_000, "vestrel.exe is over 8 MB"

        # --- First game folder: start-up, picture, options, START ----------------------
        original = launcher.read_bytes()
        publish(www / "one", files, "vestrel.exe", original, work / "scratch")
        game = work / "game-one"
        make_game(game, launcher, args.game_program, nginx.url("news.html"), nginx.url("one/"))
        proc = wine.start([game / "vestrel.exe"], work / "one.log", cwd=game)
        harness.wait_for("the start-up files on disk", lambda: up_to_date(game, files, "c"),
                         TIMEOUT, interval=0.2)
        assert not (game / "maps").exists(), "a file checked only on request was fetched"
        window_id, (left, top, _w, _h) = harness.wait_for("the window", window, TIMEOUT)
        assert (left, top) == ((xvfb.width - WINDOW[0]) // 2, (xvfb.height - WINDOW[1]) // 2), \
            f"centred: {left},{top}"

        def picture_shown():
            shot = xvfb.screenshot()
            picture_shown.shot = shot
            return not outline_faults(shot, (left, top), background, SKIP, step=3)
        try:
            harness.wait_for("the window's picture and outline", picture_shown, TIMEOUT,
                             interval=0.3)
        finally:
            picture_shown.shot.save_png(artifacts / "window.png",
                                        crop=(left - 10, top - 10, 820, 619))
        print("start-up: files up to date, window centred, picture and outline shown")

        # A second start in the same folder: the running launcher comes out from under
        # another program's window, and the second one ends without fetching anything.
        close_cover, cover = xvfb.cover(left - 10, top - 10, WINDOW[0] + 20, WINDOW[1] + 20)
        try:
            assert xvfb.above(cover, window()[0]), "the other program's window is not on top"
            status, output = wine.run([game / "vestrel.exe"], timeout=TIMEOUT, cwd=game)
            assert status == 0, f"the second start: {status} {output!r}"
            harness.wait_for("the running launcher in front",
                             lambda: window() and xvfb.above(window()[0], cover), TIMEOUT)
        finally:
            close_cover()
        assert len(xvfb.windows(TITLE)) == 1, "a second launcher window is open"
        lists = [path for path, _ in nginx.requests() if path == "/one/updates.lst"]
        assert len(lists) == 1, f"the list was fetched {len(lists)} times"
        print("a second start brought the running launcher to the front and ended")

        # The operator publishes again while the launcher is open, one archive damaged: a
        # single Full Check goes by the new list and brings every other file of it, the one
        # after the damaged archive too.
        republished = dict(files)
        republished["maps\\extra.map"] = (b"published again\n", "n")
        republished["maps\\broken.map"] = (b"never unpacked\n", "n")
        republished["maps\\after.map"] = (b"after the damaged one\n", "n")
        publish(www / "one", republished, "vestrel.exe", original, work / "scratch")
        (www / "one" / "maps" / "broken.map.7z").write_bytes(b"<html>a damaged upload</html>")
        xdo("mousemove", left + CHECK[0], top + CHECK[1])
        xdo("click", 1)
        def checked():
            for name in ("extra.map", "after.map"):
                path = game / "maps" / name
                if not path.is_file() or path.read_bytes() != republished["maps\\" + name][0]:
                    return False
            return True
        harness.wait_for("the Full Check's files", checked, TIMEOUT, interval=0.2)
        assert not (game / "maps" / "broken.map").exists(), "the damaged archive was unpacked"
        print("one Full Check after a republish: the new list's files, past a damaged archive")

        # The options dialog: Settings, then Apply.
        xdo("mousemove", left + SETTINGS[0], top + SETTINGS[1])
        xdo("click", 1)
        dialog_left = (xvfb.width - DIALOG[0]) // 2
        dialog_top = (xvfb.height - DIALOG[1]) // 2
        harness.wait_for("the options dialog", lambda: xvfb.window("Form1"), TIMEOUT)
        time.sleep(0.5)
        xdo("mousemove", dialog_left + APPLY[0], dialog_top + APPLY[1])
        xdo("click", 1)
        written = game / "system" / "option.ini"
        harness.wait_for("system\\option.ini", written.exists, TIMEOUT)
        assert written.read_bytes() == DEFAULT_OPTIONS, f"option.ini: {written.read_bytes()!r}"
        harness.wait_for("the dialog to hide", lambda: not xvfb.windows("Form1"), TIMEOUT)
        print("Apply wrote system\\option.ini as the Linux dialog does")

        # START: the game runs in its folder, the launcher closes and deletes the list.
        time.sleep(0.5)
        xdo("mousemove", left + START[0], top + START[1])
        xdo("click", 1)
        started = game / "system" / "started.txt"
        harness.wait_for("the game to start", started.exists, TIMEOUT)
        assert "system" in started.read_text(errors="replace").lower(), started.read_text()
        harness.wait_for("the launcher to end", lambda: proc.poll() is not None, TIMEOUT)
        assert proc.returncode == 0, f"exit status {proc.returncode}"
        assert not (game / "updates.lst").exists(), "updates.lst left behind"
        print("START ran the game in its folder and closed the launcher")

        # --- Second game folder: the self-update ---------------------------------------
        # Another game's launcher of the same name runs meanwhile, in a folder of its own.
        (www / "three").mkdir()
        publish(www / "three", files, "vestrel.exe", original, work / "scratch")
        other = work / "game-three"
        make_game(other, launcher, args.game_program, nginx.url("news.html"),
                  nginx.url("three/"))
        other_proc = wine.start([other / "vestrel.exe"], work / "three.log", cwd=other)
        harness.wait_for("the other game's start-up", lambda: up_to_date(other, files, "c"),
                         TIMEOUT, interval=0.2)

        newer = original + b"\0vestrel-new-build\0"
        sky = "system\\Textures\\sky.utx"
        older_sky = bytearray(files[sky][0])
        older_sky[1000:1016] = b"an older texture"
        publish(www / "two", files, "vestrel.exe", newer, work / "scratch",
                {sky: bytes(older_sky), "vestrel.exe": original})
        game = work / "game-two"
        make_game(game, launcher, args.game_program, nginx.url("news.html"), nginx.url("two/"))
        (game / "system" / "Textures").mkdir(parents=True)
        (game / "system" / "Textures" / "sky.utx").write_bytes(bytes(older_sky))
        proc = wine.start([game / "vestrel.exe"], work / "two.log", cwd=game)
        harness.wait_for("vestrel.exe swapped for the new one",
                         lambda: (game / "vestrel.exe").read_bytes() == newer, TIMEOUT * 2,
                         interval=0.3)
        harness.wait_for("Update.bat gone", lambda: not (game / "Update.bat").exists(), TIMEOUT)
        assert not (game / "vestrel.exe.New").exists(), "vestrel.exe.New left behind"
        assert other_proc.poll() is None, "the self-update ended another game's launcher"
        assert (other / "updates.lst").exists(), "the other game's launcher lost its list"
        harness.stop(other_proc)
        window_id, _geometry = harness.wait_for("the new launcher's window", window, TIMEOUT)
        harness.wait_for("the new launcher's start-up", lambda: up_to_date(game, files, "c"),
                         TIMEOUT)
        assert not list(game.rglob("*.vpatch*")), "a patch left behind"
        print("the self-update swapped vestrel.exe through Update.bat and started the new one; "
              "the launcher and the texture came by patches")

        # The window system's close.
        time.sleep(1)
        xdo("windowfocus", "--sync", window_id)
        xdo("key", "alt+F4")
        harness.wait_for("the window to close", lambda: not xvfb.windows(TITLE), TIMEOUT)
        harness.wait_for("updates.lst deleted", lambda: not (game / "updates.lst").exists(),
                         TIMEOUT)
        print("Alt+F4 closed the launcher and the list was deleted")


if __name__ == "__main__":
    sys.exit(run_test("launcher_test", run, ["--launcher", "--game-program", "--resources"]))
