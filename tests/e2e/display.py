"""The X display for the wizard: Xvfb on a free display, and screenshots."""

import contextlib
import os
import select
import subprocess
import time

from buildenv import Env, HarnessError


@contextlib.contextmanager
def xvfb(screen="1024x768x24", env=None):
    """Starts Xvfb on a free display and yields its name (":N").

    Xvfb picks the display itself (-displayfd) and tells us its number once
    it listens, so two tests starting at the same moment can never take the
    same display (guessing from the lock files raced: the loser's test then
    drew on the winner's server and lost it when that test ended)."""
    env = env or Env()
    os.makedirs(env.wine_root, exist_ok=True)
    for _ in range(3):
        rfd, wfd = os.pipe()
        log = open(os.path.join(env.wine_root, "xvfb-%d.log" % os.getpid()), "ab")
        try:
            proc = subprocess.Popen(["Xvfb", "-displayfd", str(wfd), "-screen", "0", screen, "-nolisten", "tcp"],
                                    stdin=subprocess.DEVNULL, stdout=log, stderr=log, pass_fds=(wfd,))
        finally:
            log.close()
            os.close(wfd)
        number = b""
        deadline = time.monotonic() + 15
        with os.fdopen(rfd, "rb", buffering=0) as r:
            while not number.endswith(b"\n") and time.monotonic() < deadline:
                ready, _, _ = select.select([r], [], [], 0.2)
                if ready:
                    chunk = r.read(16)
                    if not chunk:
                        break
                    number += chunk
        if number.strip().isdigit() and proc.poll() is None:
            try:
                yield ":%d" % int(number)
            finally:
                proc.terminate()
                try:
                    proc.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    proc.kill()
            return
        if proc.poll() is None:
            proc.kill()
        proc.wait()
    raise HarnessError("Xvfb did not start (log: %s)" % os.path.join(env.wine_root, "xvfb-%d.log" % os.getpid()))


def screenshot(display, path):
    """Saves the whole screen of an X display as a PNG file."""
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    subprocess.run(["import", "-display", display, "-window", "root", path], stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60, check=True)
    return path
