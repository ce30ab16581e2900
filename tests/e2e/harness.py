"""Real servers and a real display for the whole-program tests and benchmarks: nginx on
127.0.0.1, Xvfb on a display of its own, screenshots, and the launcher in a game folder.

Every process started here ends with the session that started it: the session's clean-up
stops them in reverse order, also when the driver is ended by SIGTERM, SIGINT or SIGHUP, and
each child gets SIGKILL from the kernel should the driver die without cleaning up.
"""

import ctypes
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import time
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent

_PR_SET_PDEATHSIG = 1
_libc = ctypes.CDLL(None, use_errno=True)


def _die_with_parent():
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)


class Session:
    """Owns what a driver starts; a context manager whose exit stops all of it."""

    def __init__(self):
        self._cleanups = []

    def __enter__(self):
        for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            signal.signal(signum, self._on_signal)
        return self

    def __exit__(self, *exc):
        while self._cleanups:
            cleanup = self._cleanups.pop()
            try:
                cleanup()
            except Exception as error:  # one failed clean-up must not skip the others
                print(f"clean-up: {error}", file=sys.stderr)
        return False

    @staticmethod
    def _on_signal(signum, _frame):
        raise SystemExit(128 + signum)

    def defer(self, cleanup):
        self._cleanups.append(cleanup)

    def start(self, argv, *, log=None, env=None, cwd=None, pass_fds=(), group=False):
        """Starts a process whose output goes to the file `log`. With group, the process
        leads a process group of its own, and stopping it ends the whole group (the
        launcher's browser processes)."""
        out = open(log, "ab") if log else subprocess.DEVNULL
        try:
            proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out,
                                    stderr=subprocess.STDOUT, env=env, cwd=cwd,
                                    pass_fds=pass_fds, preexec_fn=_die_with_parent,
                                    start_new_session=group)
        finally:
            if log:
                out.close()
        self.defer(lambda: stop(proc, group=group))
        return proc


def stop(proc, *, group=False, timeout=10.0):
    """SIGTERM, then SIGKILL after `timeout`; returns the exit status. A group is ended once:
    its id could name another group later."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    if group and not getattr(proc, "group_ended", False):
        proc.group_ended = True
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass
    return proc.returncode


def wait_for(what, condition, timeout, interval=0.05):
    """Polls `condition` until it returns a true value, which it returns; raises after
    `timeout` seconds, naming `what`."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError(f"timed out after {timeout:g} s waiting for {what}")
        time.sleep(interval)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def crc32_text(data):
    """A CRC-32 as the update list writes it: unsigned decimal."""
    return str(zlib.crc32(data) & 0xFFFFFFFF)


def file_crc_text(path):
    path = Path(path)
    return crc32_text(path.read_bytes()) if path.is_file() else "0"


# --- nginx ---------------------------------------------------------------------------------

class Nginx:
    """nginx serving `root` on 127.0.0.1 at a free port, with its files under `work`. With
    tls, a (certificate, key) pair of PEM files, over HTTPS; server_lines go into its server
    block as they stand (locations of a test's own)."""

    def __init__(self, session, root, work, tls=None, server_lines=""):
        self.scheme = "https" if tls else "http"
        ssl = ""
        if tls:
            ssl = " ssl"
            server_lines = (f"ssl_certificate {tls[0]};\n        ssl_certificate_key {tls[1]};\n"
                            f"        {server_lines}")
        self.prefix = Path(work)
        self.prefix.mkdir(parents=True, exist_ok=True)
        template = (HERE / "nginx.conf.in").read_text()
        for _attempt in range(5):
            self.port = free_port()
            conf = self.prefix / "nginx.conf"
            conf.write_text(template.replace("@PREFIX@", str(self.prefix))
                            .replace("@ROOT@", str(Path(root).resolve()))
                            .replace("@PORT@", str(self.port)).replace("@SSL@", ssl)
                            .replace("@SERVER_LINES@", server_lines))
            log = self.prefix / "error.log"
            proc = session.start(["nginx", "-p", str(self.prefix), "-c", str(conf),
                                  "-e", str(log)], log=self.prefix / "nginx.out")
            try:
                wait_for("nginx to listen", lambda: proc.poll() is not None or self._listens(),
                         timeout=15)
            except TimeoutError:
                raise RuntimeError("nginx did not start:\n" + _tail(log)) from None
            if proc.poll() is None:
                self.proc = proc
                return
            if "Address already in use" not in _tail(log):  # else another took the port
                raise RuntimeError("nginx did not start:\n" + _tail(log))
        raise RuntimeError("nginx found no free port")

    def _listens(self):
        try:
            with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                return True
        except OSError:
            return False

    def url(self, path=""):
        return f"{self.scheme}://127.0.0.1:{self.port}/{path}"

    def requests(self):
        """The paths asked for so far, in order, with their status."""
        log = self.prefix / "access.log"
        if not log.exists():
            return []
        found = re.findall(r'"GET (\S+) HTTP/[\d.]+" (\d+)', log.read_text())
        return [(path, int(status)) for path, status in found]


def _tail(path, lines=20):
    try:
        return "\n".join(Path(path).read_text(errors="replace").splitlines()[-lines:])
    except OSError:
        return "(no log)"


# --- Xvfb and pictures ---------------------------------------------------------------------

class Xvfb:
    """An X server on the first free display; the root window is white, so whatever no
    window covers shows white on screenshots."""

    def __init__(self, session, log, width=1024, height=768):
        self.width, self.height = width, height
        self._covers = {}  # cover()'s windows: their library and display connection
        read_end, write_end = os.pipe()
        try:
            self.proc = session.start(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                 f"{width}x{height}x24", "-nolisten", "tcp", "-wr", "-noreset"],
                log=log, pass_fds=(write_end,))
        finally:
            os.close(write_end)
        try:
            number = b""
            deadline = time.monotonic() + 20
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([read_end], [], [], left)[0]:
                    raise RuntimeError("Xvfb did not start:\n" + _tail(log))
                chunk = os.read(read_end, 16)
                if not chunk:
                    raise RuntimeError("Xvfb did not start:\n" + _tail(log))
                number += chunk
        finally:
            os.close(read_end)
        self.display = f":{int(number)}"

    def screenshot(self):
        shot = subprocess.run(["import", "-display", self.display, "-window", "root", "-depth", "8", "ppm:-"],
                              capture_output=True, check=True, timeout=30)
        return Picture.from_ppm(shot.stdout)

    def _x11(self, *argv):
        return subprocess.run(argv, capture_output=True, text=True, timeout=20,
                              env=dict(os.environ, DISPLAY=self.display)).stdout

    def windows(self, name):
        """The ids of the visible windows titled exactly `name`."""
        return self._x11("xdotool", "search", "--onlyvisible", "--name", f"^{name}$").split()

    def window(self, name):
        """The id and geometry (x, y, width, height) of the one visible window titled exactly
        `name`, or None."""
        ids = self.windows(name)
        if len(ids) != 1:
            return None
        shell = self._x11("xdotool", "getwindowgeometry", "--shell", ids[0])
        values = dict(line.split("=", 1) for line in shell.split() if "=" in line)
        try:
            return ids[0], tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
        except (KeyError, ValueError):
            return None

    def click(self, x, y):
        """A left click at the screen position (x, y), as a player's mouse makes it."""
        self._x11("xdotool", "mousemove", str(x), str(y), "click", "1")

    def destroy_window(self, window_id):
        """Destroys a window the way another X client can, without asking its owner (which
        xdotool cannot do: it only kills the owning client)."""
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        # Xlib's default error handler would end this driver on a window that is gone already.
        handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
        errors = []
        handler = handler_type(lambda _display, _event: errors.append(1) or 0)
        x11.XSetErrorHandler.argtypes = [handler_type]
        x11.XSetErrorHandler.restype = ctypes.c_void_p
        previous = x11.XSetErrorHandler(handler)
        display = x11.XOpenDisplay(self.display.encode())
        if not display:
            raise RuntimeError(f"cannot open the display {self.display}")
        try:
            x11.XDestroyWindow(display, int(window_id))
            x11.XSync(display, 0)
        finally:
            x11.XCloseDisplay(display)
            x11.XSetErrorHandler(handler_type(previous) if previous else handler_type())
        return not errors

    def _xlib(self):
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XCreateSimpleWindow.restype = ctypes.c_ulong
        x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                            ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                                            ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
        x11.XMapRaised.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        # Without its types a call passes the display as a C int: cut to 32 bits, it crashed.
        x11.XRaiseWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                   ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                   ctypes.POINTER(ctypes.c_uint)]
        x11.XFree.argtypes = [ctypes.c_void_p]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        display = x11.XOpenDisplay(self.display.encode())
        if not display:
            raise RuntimeError(f"cannot open the display {self.display}")
        return x11, display

    def cover(self, x, y, width, height):
        """Another client's plain grey window on top of everything in that rectangle, as a
        player's other program would be; the function returned closes it."""
        x11, display = self._xlib()
        window = x11.XCreateSimpleWindow(display, x11.XDefaultRootWindow(display), x, y, width,
                                         height, 0, 0, 0x808080)
        x11.XMapRaised(display, window)
        x11.XSync(display, 0)
        self._covers[window] = (x11, display)
        return lambda: x11.XCloseDisplay(display), window

    def raise_cover(self, window):
        """Puts a window of cover()'s on top again, as a player clicking that program would."""
        x11, display = self._covers[window]
        x11.XRaiseWindow(display, window)
        x11.XSync(display, 0)

    def stacking(self):
        """The ids of the root window's children, bottom first (without a window manager the
        top-level windows themselves)."""
        x11, display = self._xlib()
        try:
            root, parent = ctypes.c_ulong(), ctypes.c_ulong()
            children = ctypes.POINTER(ctypes.c_ulong)()
            count = ctypes.c_uint()
            x11.XQueryTree(display, x11.XDefaultRootWindow(display), ctypes.byref(root),
                           ctypes.byref(parent), ctypes.byref(children), ctypes.byref(count))
            order = [children[i] for i in range(count.value)]
            if children:
                x11.XFree(children)
            return order
        finally:
            x11.XCloseDisplay(display)

    def above(self, upper, lower):
        """Whether window upper lies above window lower on screen."""
        if upper is None or lower is None:
            return False
        order = self.stacking()
        return int(upper) in order and int(lower) in order and \
            order.index(int(upper)) > order.index(int(lower))

    def icon_sizes(self, window_id):
        """The sizes of the icons a window offers the desktop (_NET_WM_ICON)."""
        # xprop reads only the start of a long property unless told otherwise.
        shown = self._x11("xprop", "-notype", "-len", "100000000", "-id", window_id,
                          "_NET_WM_ICON")
        return sorted({int(w) for w, h in re.findall(r"Icon \((\d+) x (\d+)\)", shown)
                       if w == h})


class Picture:
    """An RGB picture: pixel(x, y) gives (r, g, b)."""

    def __init__(self, width, height, data):
        self.width, self.height, self.data = width, height, data

    @classmethod
    def from_ppm(cls, data):
        fields = []
        at = 0
        while len(fields) < 4:  # magic, width, height, maximum; comments skipped
            while data[at:at + 1].isspace():
                at += 1
            if data[at:at + 1] == b"#":
                at = data.index(b"\n", at)
                continue
            start = at
            while not data[at:at + 1].isspace():
                at += 1
            fields.append(data[start:at])
        at += 1
        if fields[0] != b"P6" or fields[3] != b"255":
            raise ValueError("not an 8-bit binary PPM")
        width, height = int(fields[1]), int(fields[2])
        return cls(width, height, data[at:at + width * height * 3])

    @classmethod
    def load(cls, path):
        converted = subprocess.run(["convert", str(path), "-depth", "8", "ppm:-"], capture_output=True,
                                   check=True, timeout=30)
        return cls.from_ppm(converted.stdout)

    def pixel(self, x, y):
        at = (y * self.width + x) * 3
        return tuple(self.data[at:at + 3])

    def save_png(self, path, crop=None, clear=None):
        """Writes the picture, or the rectangle crop = (x, y, width, height) of it, as PNG;
        the pixels (x, y) of the picture for which clear(x, y) is true become transparent."""
        x0, y0, width, height = crop or (0, 0, self.width, self.height)
        if clear is None:
            rows = [self.data[((y0 + y) * self.width + x0) * 3:
                              ((y0 + y) * self.width + x0 + width) * 3] for y in range(height)]
            raw, kind = b"".join(rows), "rgb"
        else:
            out = bytearray()
            for y in range(y0, y0 + height):
                for x in range(x0, x0 + width):
                    out += bytes(self.pixel(x, y)) + (b"\x00" if clear(x, y) else b"\xff")
            raw, kind = bytes(out), "rgba"
        subprocess.run(["convert", "-size", f"{width}x{height}", "-depth", "8", f"{kind}:-",
                        "-strip", f"png:{path}"], input=raw, check=True, timeout=60)


# --- The launcher --------------------------------------------------------------------------

def launcher_env(display, home):
    """The environment of a launcher on `display` whose per-user files stay under `home`."""
    home = Path(home)
    env = {k: v for k, v in os.environ.items()
           if k not in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE")}
    runtime = home / "run"
    for sub in ("config", "cache", "data"):
        (home / sub).mkdir(parents=True, exist_ok=True)
    runtime.mkdir(mode=0o700, parents=True, exist_ok=True)
    env.update(DISPLAY=display, QT_QPA_PLATFORM="xcb", HOME=str(home),
               XDG_CONFIG_HOME=str(home / "config"), XDG_CACHE_HOME=str(home / "cache"),
               XDG_DATA_HOME=str(home / "data"), XDG_RUNTIME_DIR=str(runtime),
               no_proxy="127.0.0.1,localhost", NO_PROXY="127.0.0.1,localhost")
    # Chromium inside Qt WebEngine deletes some of its objects through a smaller base type.
    # That is the library's own doing; in a sanitizer build of the launcher it would end the
    # program at its close.
    asan = [env["ASAN_OPTIONS"]] if env.get("ASAN_OPTIONS") else []
    env["ASAN_OPTIONS"] = ":".join(asan + ["new_delete_type_mismatch=0"])
    return env


def install_launcher(binary, game):
    """Copies the launcher program into the game folder, as a player would have it."""
    game = Path(game)
    game.mkdir(parents=True, exist_ok=True)
    target = game / "vestrel"
    shutil.copy2(binary, target)
    return target


def write_updater_ini(game, news_url, updates_url, game_exe="system\\game.sh"):
    """game_exe None leaves the key out: the launcher's default."""
    text = f"[main]\r\nNewsUrl={news_url}\r\nUpdatesUrl={updates_url}\r\n"
    if game_exe is not None:
        text += f"L2exe={game_exe}\r\n"
    (Path(game) / "updater.ini").write_bytes(text.encode())


def pack(archive, stored_name, content, scratch):
    """Packs `content` as `stored_name` into the 7z archive `archive` with 7zz."""
    scratch = Path(scratch)
    if scratch.exists():
        shutil.rmtree(scratch)
    scratch.mkdir(parents=True)
    (scratch / stored_name).write_bytes(content)
    archive = Path(archive)
    archive.parent.mkdir(parents=True, exist_ok=True)
    if archive.exists():
        archive.unlink()
    subprocess.run(["7zz", "a", "-t7z", "-mx=1", "-bso0", "-bsp0", str(archive.resolve()),
                    stored_name], cwd=scratch, check=True, timeout=60)
    shutil.rmtree(scratch)
    return archive.stat().st_size


def write_update_list(folder, entries, self_entry=None):
    lines = ["[files]", f"fcount={len(entries)}"]
    lines += [f"F{i}={entry}" for i, entry in enumerate(entries, 1)]
    if self_entry:
        lines += ["[self]", f"IAM={self_entry}"]
    (Path(folder) / "updates.lst").write_bytes(("\r\n".join(lines) + "\r\n").encode())
