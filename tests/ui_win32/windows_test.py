#!/usr/bin/env python3
"""The Win32 windows under Wine on an X server of their own (Xvfb): the in-process checks of
windows_check.exe (outline against every pixel, the dispatcher's contracts), then the main
window's controls on screen: the cut-out outline and every pixel of the picture, the bars,
a picture button's three pictures through hover, press, a press dragged off and back and a
click, a drag of the window, a press on a label that drags nothing, and the close by the
window system (Alt+F4). Then the options dialog: centred, the choices read from
system-eu\option.ini below the current folder, the window system's close acting as Cancel
(nothing written, the owner enabled), shown again in the same place, and Apply writing
system\option.ini byte for byte as the Linux dialog does. Last, the same windows on a screen
scaled to 200 % (LogPixels=192 in a Wine prefix of its own): twice the size, the outline and
the pixels of the art painted at twice the size, a click and a drag where the scaled window
has them.

Usage: windows_test.py --check PATH --resources DIR [--artifacts DIR]
"""

import re
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "e2e"))
import harness  # noqa: E402
from wine import Wine, run_test  # noqa: E402

WINDOW_SIZE = (800, 599)
BUTTONS = {  # name: (rect, picture files: normal, hover, pressed, shown at first)
    "ImgBtn1": ((686, 485, 96, 99), "imgbtn1_pic", "imgbtn1_picup", "imgbtn1_picdown",
                "imgbtn1_picture"),
    "ImgBtn2": ((469, 506, 101, 27), "imgbtn2_pic", "imgbtn2_picup", "imgbtn2_picdown",
                "imgbtn2_pic"),
    "ImgBtn3": ((469, 536, 101, 27), "imgbtn3_pic", "imgbtn3_picup", "imgbtn3_picdown",
                "imgbtn3_pic"),
    "ImgBtn4": ((768, 15, 20, 20), "imgbtn4_pic", "imgbtn4_picup", "imgbtn4_picdown",
                "imgbtn4_pic"),
    "ImgBtn5": ((713, 19, 52, 15), "imgbtn5_pic", "imgbtn5_picup", "imgbtn5_picdown",
                "imgbtn5_pic"),
}
GAUGES = [((128, 531, 318, 5), (62, 91, 150), 50), ((128, 546, 318, 5), (142, 65, 73), 25)]
TEXT_RECTS = [(30, 521, 96, 36), (128, 512, 318, 13)]  # captions, status: font-dependent
LABEL_POINT = (60, 530)  # on "File Download"
SURFACE_POINT = (400, 300)  # the news area's art: the form's own surface
TIMEOUT = 30
DIALOG = (200, 250)
APPLY = (38 + 29, 210 + 12)
READ_OPTIONS = (b"[Video]\r\nGamePlayViewportX=1280\r\nGamePlayViewportY=1024\r\nColorBits=16\r\n"
                b"RefreshRate=85\r\nIsKeepMinFrameRate=0\r\nStartupFullScreen=TRUE\r\n"
                b"[Game]\r\nPartyLooting=3\r\n")
# What Apply writes for those choices into a new file: the layout of every new option.ini
# (tests/ui_model/game_options_test.cpp holds the Linux build to it).
WRITTEN_OPTIONS = (b"[Video]\r\nGamePlayViewportX=1280\r\nGamePlayViewportY=1024\r\n"
                   b"ColorBits=16\r\nRefreshRate=85\r\nIsKeepMinFrameRate=false\r\n"
                   b"StartupFullScreen=true\r\n\r\n[Game]\r\nPartyLooting=3\r\n")


class Log:
    def __init__(self, path):
        self.path = path

    def lines(self):
        try:
            return self.path.read_text().splitlines()
        except OSError:
            return []

    def wait(self, what, start, timeout=TIMEOUT):
        """The first line starting with `what` at index `start` or later."""
        def seen():
            for line in self.lines()[start:]:
                if line.startswith(what):
                    return line
            return None
        return harness.wait_for(f"'{what}' in the log", seen, timeout)


def inside(rect, x, y):
    rx, ry, rw, rh = rect
    return rx <= x < rx + rw and ry <= y < ry + rh


def region_matches(shot, origin, rect, picture):
    ox, oy = origin
    rx, ry, rw, rh = rect
    for y in range(rh):
        for x in range(rw):
            if shot.pixel(ox + rx + x, oy + ry + y) != picture.pixel(x, y):
                return False
    return True


def outline_faults(shot, origin, picture, skip, step=1, outside=None):
    """The pixels of the window at origin that are not what its picture says: a cut-out pixel
    must show what lies beneath (outside: by default the screen's colour in its corner), any
    other the picture's, but in the rectangles of skip; every step-th pixel of every step-th
    row."""
    ox, oy = origin
    key = picture.pixel(0, 0)
    outside = shot.pixel(2, 2) if outside is None else outside
    wrong = []
    for y in range(0, picture.height, step):
        for x in range(0, picture.width, step):
            expected = picture.pixel(x, y)
            got = shot.pixel(ox + x, oy + y)
            if expected == key:
                if got != outside:
                    wrong.append((x, y, "cut-out", got))
            elif not any(inside(r, x, y) for r in skip) and got != expected:
                wrong.append((x, y, expected, got))
    return wrong


def drag_by(xdo, log, origin, point, offset):
    """Drags the window at origin from point (in the window) by offset; the log's "released"
    line, the window's place afterwards."""
    start = len(log.lines())
    xdo("mousemove", origin[0] + point[0], origin[1] + point[1])
    xdo("mousedown", 1)
    xdo("mousemove", origin[0] + point[0] + offset[0], origin[1] + point[1] + offset[1])
    time.sleep(0.3)
    xdo("mouseup", 1)
    return log.wait("released", start)


def check_picture(shot, origin, background, buttons, outside_colour):
    """Every pixel of the window: cut-out pixels show what lies beneath, the others the
    picture, the buttons' first pictures and the bars."""
    ox, oy = origin
    skip = TEXT_RECTS + [b[0] for b in BUTTONS.values()] + [g[0] for g in GAUGES]
    wrong = outline_faults(shot, origin, background, skip, outside=outside_colour)
    assert not wrong, f"{len(wrong)} pixels differ from the picture, first {wrong[:5]}"
    for name, (rect, *_names, first) in BUTTONS.items():
        assert region_matches(shot, origin, rect, buttons[first]), f"{name} shows {first}"
    for rect, fill, percent in GAUGES:
        rx, ry, rw, rh = rect
        filled = rw * percent // 100
        for x in range(rw):
            want = fill if x < filled else (0, 0, 0)
            for y in range(rh):
                got = shot.pixel(ox + rx + x, oy + ry + y)
                assert got == want, f"bar at {x},{y}: {got}, wanted {want}"


def run(args, work, artifacts):
    resources = Path(args.resources)
    background = harness.Picture.load(resources / "background.png")
    buttons = {p.stem: harness.Picture.load(p) for p in resources.glob("imgbtn*.png")}

    with harness.Session() as session:
        xvfb = harness.Xvfb(session, work / "xvfb.log")
        wine = Wine(session, xvfb.display, work)

        def xdo(*argv):
            subprocess.run(["xdotool", *[str(a) for a in argv]], check=True, timeout=20,
                           env=dict(wine.env))

        # In-process checks: the outline of synthetic and real pictures, the dispatcher.
        status, output = wine.run([args.check, "checks"], timeout=180)
        print(output.strip())
        assert status == 0 and "all checks held" in output, "windows_check.exe checks failed"

        log = Log(work / "window.log")
        proc = wine.start([args.check, "window", Wine.path(log.path)], work / "wine.log")
        painted = log.wait("painted", 0)
        left, top = (int(v) for v in painted.split()[1:3])
        screen = (xvfb.width, xvfb.height)
        assert (left, top) == ((screen[0] - 800) // 2, (screen[1] - 599) // 2), \
            f"centred: {left},{top}"
        origin = (left, top)
        # The browser control is made after the first paint; Wine has no engine to show a
        # page, so no navigation completes and the news area keeps its art (checked below).
        made = log.wait("browser made", 0)
        print(f"news browser: {made}")

        def shot_where(what, condition):
            last = [None]

            def taken():
                last[0] = xvfb.screenshot()
                return condition(last[0])
            try:
                harness.wait_for(what, taken, TIMEOUT, interval=0.2)
            finally:
                if last[0] is not None:
                    last[0].save_png(artifacts / "last.png")
            return last[0]

        def button_shows(name, which):
            rect = BUTTONS[name][0]
            return lambda s: region_matches(s, origin, rect, buttons[which])

        # The outline and the pixels; what lies beneath is the screen's own colour in a
        # corner the window does not cover (Wine's desktop sets the root's colour).
        def whole_picture(shot):
            try:
                check_picture(shot, origin, background, buttons, shot.pixel(2, 2))
                return True
            except AssertionError as error:
                whole_picture.error = error
                return False
        whole_picture.error = None
        try:
            shot = shot_where("the window's picture", whole_picture)
        except TimeoutError:
            raise AssertionError(str(whole_picture.error)) from None
        shot.save_png(artifacts / "window.png", crop=(left - 10, top - 10, 820, 619))
        print("outline and pixels match the picture")
        window_id = xvfb.windows("VestrelCheck")
        assert window_id, "the window is known to the X server by its caption"
        geometry = xvfb.window("VestrelCheck")[1]
        assert geometry == (left, top, *WINDOW_SIZE), f"the window at 100 %: {geometry}"
        sizes = xvfb.icon_sizes(window_id[0])
        assert 32 in sizes or 16 in sizes or 48 in sizes, f"the program's icon: {sizes}"

        # A button's three pictures: hover, press, dragged off and back during the press,
        # a release outside (no click), a release inside (one click).
        rect = BUTTONS["ImgBtn2"][0]
        bx, by = left + rect[0] + rect[2] // 2, top + rect[1] + rect[3] // 2
        start = len(log.lines())
        xdo("mousemove", bx, by)
        shot_where("ImgBtn2 hovered", button_shows("ImgBtn2", "imgbtn2_picup"))
        xdo("mousedown", 1)
        shot_where("ImgBtn2 pressed", button_shows("ImgBtn2", "imgbtn2_picdown"))
        xdo("mousemove", bx, by + 60)
        time.sleep(0.3)
        shot_where("ImgBtn2 still pressed off it", button_shows("ImgBtn2", "imgbtn2_picdown"))
        xdo("mouseup", 1)
        shot_where("ImgBtn2 entered after an outside release",
                   button_shows("ImgBtn2", "imgbtn2_picup"))
        xdo("mousemove", bx, by + 70)
        shot_where("ImgBtn2 left", button_shows("ImgBtn2", "imgbtn2_pic"))
        lines = log.lines()[start:]
        assert "click ImgBtn2" not in lines, f"a release outside clicked: {lines}"
        assert lines.count("leave ImgBtn2") == 1, f"one leave, after the release: {lines}"
        xdo("mousemove", bx, by)
        xdo("mousedown", 1)
        xdo("mouseup", 1)
        log.wait("click ImgBtn2", start)
        shot_where("ImgBtn2 hovered after the click", button_shows("ImgBtn2", "imgbtn2_picup"))
        print("ImgBtn2 shows its three pictures and clicks once")

        # A press on a label takes the press: no drag.
        xdo("mousemove", left + LABEL_POINT[0], top + LABEL_POINT[1])
        xdo("mousedown", 1)
        xdo("mousemove", left + LABEL_POINT[0] + 30, top + LABEL_POINT[1] + 30)
        xdo("mouseup", 1)
        # A drag on the surface moves the window by the cursor's offset.
        released = drag_by(xdo, log, (left, top), SURFACE_POINT, (37, 21))
        assert released == f"released {left + 37} {top + 21}", \
            f"the drag moved the window to {released}, not by (37, 21) from ({left}, {top})"
        origin = (left + 37, top + 21)
        shot_where("the moved window's picture", lambda s: _moved_ok(s, origin, background))
        print("a drag moves the window; a press on a label does not")

        # The window system's close.
        window_ids = subprocess.run(["xdotool", "search", "--name", "^VestrelCheck$"],
                                    capture_output=True, text=True, env=wine.env).stdout.split()
        assert window_ids, "the window is known to the X server by its caption"
        xdo("windowfocus", "--sync", window_ids[0])
        xdo("key", "alt+F4")
        log.wait("closed", 0)
        harness.wait_for("the program's end", lambda: proc.poll() is not None, TIMEOUT)
        assert proc.returncode == 0, f"exit status {proc.returncode}"
        print("Alt+F4 closes the window")

        check_dialog(args, wine, xvfb, xdo, work)

    check_scaled(args, work, artifacts)


def scaled(rect, scale):
    return tuple(v * scale for v in rect)


def check_scaled(args, work, artifacts):
    """The windows on a screen scaled to 200 %: a Wine prefix whose LogPixels is 192, on an X
    server large enough for the window at twice its size."""
    resources = Path(args.resources)
    background = harness.Picture.load(resources / "2x" / "background.png")
    normal = harness.Picture.load(resources / "2x" / "imgbtn2_pic.png")
    hovered = harness.Picture.load(resources / "2x" / "imgbtn2_picup.png")
    size = scaled(WINDOW_SIZE, 2)
    with harness.Session() as session:
        xvfb = harness.Xvfb(session, work / "xvfb-200.log", width=2048, height=1536)
        scaled_work = work / "scaled"
        scaled_work.mkdir()
        wine = Wine(session, xvfb.display, scaled_work)
        status, output = wine.run(["reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels",
                                   "/t", "REG_DWORD", "/d", "192", "/f"], timeout=180)
        assert status == 0, f"LogPixels: {output}"
        # The scale is read as Wine starts.
        subprocess.run(["wineserver", "-k"], env=wine.env, timeout=30)

        def xdo(*argv):
            subprocess.run(["xdotool", *[str(a) for a in argv]], check=True, timeout=20,
                           env=dict(wine.env))

        log = Log(scaled_work / "window.log")
        wine.start([args.check, "window", Wine.path(log.path)], scaled_work / "wine.log")
        painted = log.wait("painted", 0, timeout=120)
        left, top = (int(v) for v in painted.split()[1:3])
        assert (left, top) == ((xvfb.width - size[0]) // 2, (xvfb.height - size[1]) // 2), \
            f"centred at 200 %: {left},{top}"
        geometry = harness.wait_for("the window", lambda: xvfb.window("VestrelCheck"), TIMEOUT)[1]
        assert geometry == (left, top, *size), f"the window at 200 %: {geometry}"
        skip = [scaled(r, 2) for r in TEXT_RECTS + [b[0] for b in BUTTONS.values()]
                + [g[0] for g in GAUGES]]
        last = {}

        def outline_and_art():
            shot = last["shot"] = xvfb.screenshot()
            wrong = last["wrong"] = outline_faults(shot, (left, top), background, skip, step=2)
            return not wrong and region_matches(shot, (left, top), scaled(BUTTONS["ImgBtn2"][0], 2),
                                                normal)
        try:
            harness.wait_for("the window's outline and art at 200 %", outline_and_art, TIMEOUT,
                             interval=0.5)
        except TimeoutError:
            raise AssertionError(f"{len(last['wrong'])} pixels differ at 200 %, first "
                                 f"{last['wrong'][:5]}") from None
        finally:
            if "shot" in last:
                last["shot"].save_png(artifacts / "window-200.png",
                                      crop=(left - 20, top - 20, size[0] + 40, size[1] + 40))
        print("200 %: the window at twice the size, its outline and art at twice the size")

        # The mouse where the scaled window shows its controls: a hover and a click, and a
        # drag by the cursor's offset in the screen's pixels.
        rect = scaled(BUTTONS["ImgBtn2"][0], 2)
        bx, by = left + rect[0] + rect[2] // 2, top + rect[1] + rect[3] // 2
        start = len(log.lines())
        xdo("mousemove", bx, by)
        harness.wait_for("ImgBtn2 hovered at 200 %", lambda: region_matches(
            xvfb.screenshot(), (left, top), rect, hovered), TIMEOUT, interval=0.2)
        xdo("mousedown", 1)
        xdo("mouseup", 1)
        log.wait("click ImgBtn2", start)
        released = drag_by(xdo, log, (left, top), scaled(SURFACE_POINT, 2), (37, 21))
        assert released == f"released {left + 37} {top + 21}", \
            f"at 200 % the drag moved the window to {released}, not by (37, 21)"
        print("200 %: a button hovers and clicks where it shows; a drag follows the cursor")

        # The options dialog at twice its size too, centred.
        game = scaled_work / "game"
        (game / "system-eu").mkdir(parents=True)
        dialog_log = Log(scaled_work / "dialog.log")
        wine.start([args.check, "dialog", Wine.path(dialog_log.path)],
                   scaled_work / "wine-dialog.log", cwd=game)
        shown = dialog_log.wait("dialog shown", 0, timeout=60).split()
        dialog = scaled(DIALOG, 2)
        place = (int(shown[2]), int(shown[3]))
        assert place == ((xvfb.width - dialog[0]) // 2, (xvfb.height - dialog[1]) // 2), \
            f"the dialog centred at 200 %: {place}"
        geometry = harness.wait_for("the dialog", lambda: xvfb.window("Form1"), TIMEOUT)[1]
        assert geometry == (*place, *dialog), f"the dialog at 200 %: {geometry}"
        print("200 %: the options dialog at twice its size")


def check_dialog(args, wine, xvfb, xdo, work):
    game = work / "game"
    (game / "system-eu").mkdir(parents=True)
    (game / "system").mkdir()
    (game / "system-eu" / "option.ini").write_bytes(READ_OPTIONS)
    written = game / "system" / "option.ini"
    log = Log(work / "dialog.log")
    proc = wine.start([args.check, "dialog", Wine.path(log.path)], work / "wine-dialog.log",
                      cwd=game)
    shown = log.wait("dialog shown", 0).split()
    place = (int(shown[2]), int(shown[3]))
    assert place == ((xvfb.width - DIALOG[0]) // 2, (xvfb.height - DIALOG[1]) // 2), \
        f"the dialog is centred: {place}"
    assert shown[5:] == ["4", "1", "2", "0", "1", "3"], f"the choices read: {shown[5:]}"
    assert "owner disabled" in log.lines(), "the owner is disabled while the dialog is open"
    assert "dialog owned without a taskbar button" in log.lines(), \
        f"the dialog is the main window's: {log.lines()}"
    # The window system sees it so too: a transient of the main window, kept off the taskbar.
    dialog_id = harness.wait_for("the dialog's window", lambda: xvfb.windows("Form1"), TIMEOUT)[0]
    owner_id = harness.wait_for("the owner's window", lambda: xvfb.windows("VestrelOwner"),
                                TIMEOUT)[0]
    properties = subprocess.run(["xprop", "-id", dialog_id, "WM_TRANSIENT_FOR", "_NET_WM_STATE"],
                                capture_output=True, text=True, env=wine.env, timeout=20).stdout
    transient = re.search(r"WM_TRANSIENT_FOR\(WINDOW\): window id # (0x[0-9a-f]+)", properties)
    assert transient and int(transient.group(1), 16) == int(owner_id), \
        f"the dialog is a transient of its owner {int(owner_id):#x}: {properties}"
    assert "_NET_WM_STATE_SKIP_TASKBAR" in properties, f"off the taskbar: {properties}"

    # The window system's close acts as Cancel.
    ids = harness.wait_for("the dialog's window", lambda: xvfb.windows("Form1"), TIMEOUT)
    xdo("windowfocus", "--sync", ids[0])
    xdo("key", "alt+F4")
    log.wait("owner enabled", 0)
    harness.wait_for("the dialog to hide", lambda: not xvfb.windows("Form1"), TIMEOUT)
    assert not written.exists(), "a close wrote the options"

    # Shown again where it was; Apply writes the choices.
    start = len(log.lines())
    owner = xvfb.window("VestrelOwner")
    assert owner, "the owner window"
    xdo("mousemove", owner[1][0] + 20, owner[1][1] + 20)
    xdo("click", 1)
    again = log.wait("dialog shown", start).split()
    assert (int(again[2]), int(again[3])) == place, "the dialog comes back where it was"
    time.sleep(0.5)
    xdo("mousemove", place[0] + APPLY[0], place[1] + APPLY[1])
    xdo("click", 1)
    log.wait("owner enabled", start)
    harness.wait_for("system\\option.ini", written.exists, TIMEOUT)
    assert written.read_bytes() == WRITTEN_OPTIONS, f"option.ini: {written.read_bytes()!r}"
    assert (game / "system-eu" / "option.ini").read_bytes() == READ_OPTIONS, \
        "Apply changed the file it read"
    print("the options dialog: choices read, Alt+F4 as Cancel, Apply writes option.ini")

    ids = xvfb.windows("VestrelOwner")
    xdo("windowfocus", "--sync", ids[0])
    xdo("key", "alt+F4")
    harness.wait_for("the program's end", lambda: proc.poll() is not None, TIMEOUT)


def _moved_ok(shot, origin, background):
    """The moved window: every seventh pixel of its picture, at the new place."""
    ox, oy = origin
    key = background.pixel(0, 0)
    for y in range(0, 599, 7):
        for x in range(0, 800, 7):
            expected = background.pixel(x, y)
            if expected != key and not any(inside(r, x, y) for r in
                                           TEXT_RECTS + [b[0] for b in BUTTONS.values()]
                                           + [g[0] for g in GAUGES]):
                if shot.pixel(ox + x, oy + y) != expected:
                    return False
    return True


if __name__ == "__main__":
    sys.exit(run_test("windows_test", run, ["--check", "--resources"]))
