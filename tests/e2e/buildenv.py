"""Where the build under test is, and the fixed places in a prefix that the
installer and the doubles use."""

import os
import unittest

TEST_DIR = "C:\\dariza-test"          # the doubles' log and settings live here
RECORD_LOG = TEST_DIR + "\\record.log"
CONFIG_INI = TEST_DIR + "\\config.ini"
TEMP_DIR = "C:\\windows\\temp\\dariza"  # the installer's working folder
MUTEX_NAME = "MUTEX_OSTRASETUP"


class HarnessError(Exception):
    pass


# ---------------------------------------------------------------------------
# Paths of the build under test

class Env:
    """Where the build under test is. DARIZA_BUILD (host build folder),
    DARIZA_WIN (its Windows build, default <build>/win) and DARIZA_SRC (the
    sources) come from CTest; outside CTest the defaults are the checkout and
    its build/ folder."""

    def __init__(self):
        here = os.path.dirname(os.path.abspath(__file__))
        self.src = os.environ.get("DARIZA_SRC") or os.path.dirname(os.path.dirname(here))
        self.build = os.environ.get("DARIZA_BUILD") or os.path.join(self.src, "build")
        self.win = os.environ.get("DARIZA_WIN") or os.path.join(self.build, "win")
        self.doubles = os.path.join(self.win, "doubles")
        # The deliverables as this build made them (scripts/build.sh copies
        # the same files into dist/).
        self.setup_exe = self._first(os.path.join(self.win, "setup.exe"),
                                     os.path.join(self.win, "windows", "setup.exe"))
        self.resdll = os.path.join(self.win, "resdll", "OstraRes.dll")
        self.pack = os.path.join(self.build, "tools", "pack", "dariza-pack")
        self.pack_exe = os.path.join(self.build, "win64", "dariza-pack.exe")  # the builder for 64-bit Windows
        self.dist = os.path.join(self.src, "dist")
        self.wine_root = os.path.join(self.build, "wine")
        self.artefacts = os.path.join(self.build, "artefacts")

    @staticmethod
    def _first(*paths):
        for p in paths:
            if os.path.exists(p):
                return p
        return paths[0]

    def double(self, name):
        """Host path of a double in the doubles folder, e.g. "probe.exe"."""
        path = os.path.join(self.doubles, name)
        if not os.path.exists(path):
            raise HarnessError("test double missing: %s (build the Windows targets)" % path)
        return path

    def require(self, *paths):
        """Skips the calling test when a deliverable is not built yet."""
        for p in paths:
            if not os.path.exists(p):
                raise unittest.SkipTest("not built: " + p)

