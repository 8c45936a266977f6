"""Where the build under test is, and the fixed places in a prefix that the
installer and the doubles use."""

import os
import shutil
import sys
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
        """Fails the calling test when a deliverable is not built: a test
        that cannot find what it tests has tested nothing."""
        for p in paths:
            if not os.path.exists(p):
                raise HarnessError("not built: %s (run scripts/build.sh, or point DARIZA_BUILD at a build)" % p)


def require_tools(*names):
    """Fails the calling test when a program that scripts/deps.sh installs
    is not on PATH."""
    for t in names:
        if not shutil.which(t):
            raise HarnessError(t + " is not installed (scripts/deps.sh installs it)")


# ---------------------------------------------------------------------------
# Skips: only those on tests/skips.txt
#
# A skip is a failure unless tests/skips.txt names it, with its reason and
# what would make it run. Every e2e test imports this module, so the rule
# holds whether the file runs under CTest or by hand. A file whose every test
# is a listed skip exits with SKIP_EXIT, which CTest shows as skipped; each
# listed skip taken is appended to the file DARIZA_SKIP_RECORD names, if set
# (scripts/test.sh prints them with its summary).

SKIP_EXIT = 77
SKIPS_FILE = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "skips.txt")


def listed_skips(run, path=SKIPS_FILE):
    """{test id: reason} of the skips tests/skips.txt accepts in one run
    (e2e, unit, asan, windows)."""
    found = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            fields = [x.strip() for x in line.split("|")]
            if len(fields) != 4 or not all(fields):
                raise HarnessError("tests/skips.txt: not 'run | test | reason | what would make it run': " + line)
            if fields[0] == run:
                found[fields[1]] = fields[2]
    return found


def test_id(test):
    """A test's id as tests/skips.txt names it: file.Class.method."""
    tid = test.id()
    main = sys.modules.get("__main__")
    if tid.startswith("__main__.") and getattr(main, "__file__", None):
        tid = os.path.splitext(os.path.basename(main.__file__))[0] + tid[len("__main__"):]
    return tid


_recorded = set()


def _record_skip(run, tid, reason):
    record = os.environ.get("DARIZA_SKIP_RECORD")
    if record and tid not in _recorded:
        _recorded.add(tid)
        with open(record, "a", encoding="utf-8") as f:
            f.write("%s | %s | %s\n" % (run, tid, " ".join(str(reason).split())))


def _checked_add_skip(original):
    def addSkip(self, test, reason):
        tid = test_id(test)
        if tid in listed_skips("e2e"):
            _record_skip("e2e", tid, reason)
            return original(self, test, reason)
        try:
            raise HarnessError("skipped, and not on tests/skips.txt: %s (%s)" % (tid, reason))
        except HarnessError:
            self.addFailure(test, sys.exc_info())
    addSkip._dariza_checked = True
    return addSkip


def _checked_run_tests(original):
    def runTests(self):
        exit_after, self.exit = self.exit, False
        original(self)
        if not exit_after:
            return
        r = self.result
        if not r.wasSuccessful():
            sys.exit(1)
        sys.exit(SKIP_EXIT if r.testsRun and len(r.skipped) == r.testsRun else 0)
    runTests._dariza_checked = True
    return runTests


for _cls in (unittest.TestResult, unittest.TextTestResult):
    if "addSkip" in vars(_cls) and not getattr(_cls.addSkip, "_dariza_checked", False):
        _cls.addSkip = _checked_add_skip(vars(_cls)["addSkip"])
if not getattr(unittest.TestProgram.runTests, "_dariza_checked", False):
    unittest.TestProgram.runTests = _checked_run_tests(unittest.TestProgram.runTests)

