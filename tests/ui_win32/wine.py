"""Running Windows programs under Wine for the tests: one fresh prefix per test run, no
debug output, and no offers to install Wine's add-ons."""

import argparse
import os
import shutil
import subprocess
import tempfile
import traceback
from pathlib import Path


def run_test(name, run, options):
    """Parses the command line (`options`: the required flags, besides --artifacts), calls
    run(args, work, artifacts) in a fresh work folder and gives the exit status. On a failure
    the work folder's logs join the screenshots in the artifacts folder."""
    parser = argparse.ArgumentParser()
    for option in options:
        parser.add_argument(option, required=True)
    parser.add_argument("--artifacts")
    args = parser.parse_args()
    work = Path(tempfile.mkdtemp(prefix=f"vestrel-{name}-"))
    artifacts = Path(args.artifacts or work)
    artifacts.mkdir(parents=True, exist_ok=True)
    try:
        run(args, work, artifacts)
    except Exception:
        traceback.print_exc()
        if artifacts != work:
            for log in work.glob("*.log"):
                shutil.copy(log, artifacts / log.name)
        print(f"{name}: FAILED; screenshots and logs in {artifacts}")
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"{name}: passed")
    return 0


class Wine:
    def __init__(self, session, display, work):
        self.prefix = Path(tempfile.mkdtemp(prefix="wineprefix-", dir=work))
        self.display = display
        session.defer(self._remove)
        self.env = dict(os.environ, WINEPREFIX=str(self.prefix), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=", DISPLAY=display,
                        no_proxy="127.0.0.1,localhost", NO_PROXY="127.0.0.1,localhost")
        self.session = session

    def run(self, argv, timeout, cwd=None):
        """Runs a program to its end; returns (status, output)."""
        done = subprocess.run(["wine"] + [str(a) for a in argv], env=self.env, cwd=cwd,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
        return done.returncode, (done.stdout + done.stderr).decode(errors="replace")

    def start(self, argv, log, cwd=None):
        return self.session.start(["wine"] + [str(a) for a in argv], log=log, env=self.env,
                                  cwd=cwd)

    @staticmethod
    def path(unix_path):
        """The Windows name of a Unix path (Wine maps / to drive Z:)."""
        return "Z:" + str(Path(unix_path).resolve()).replace("/", "\\")

    def _remove(self):
        subprocess.run(["wineserver", "-k"], env=self.env, timeout=30,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(self.prefix, ignore_errors=True)
