"""Reading the installer's step log in the end-to-end tests: its sections,
their lines and times, and searches for lines in order; and the test case
the step-log tests share (the standard package, built once a test)."""

import re
import tempfile
import unittest

from harness import Env, build_package, entry_bytes, resource_text, standard_entries

WORK_LOG = "C:\\windows\\temp\\dariza\\setup.log"
LINE = re.compile(r"^ *(\d+)  (.*)$")


def sections(data):
    """The sections of a log (bytes or None) as lists of lines, the header
    first. Raises AssertionError on a line outside any section."""
    if data is None:
        return []
    text = data.decode("cp1252")
    out = []
    for line in text.split("\r\n"):
        if line.startswith("==== "):
            out.append([line])
        elif line:
            if not out:
                raise AssertionError("log line before any section: %r" % line)
            out[-1].append(line)
    return out


def raw_sections(data):
    """The sections as the exact bytes they were written with."""
    if data is None:
        return []
    parts = re.split(rb"(?m)^(?===== )", data)
    return [p for p in parts if p]


def texts(test, section):
    """The texts of a section's lines, checking each has its time and the
    times never go back."""
    out, last = [], 0
    for line in section[1:]:
        m = LINE.match(line)
        test.assertIsNotNone(m, "line without its time: %r" % line)
        ms = int(m.group(1))
        test.assertGreaterEqual(ms, last, line)
        last = ms
        out.append(m.group(2))
    return out


def assert_in_order(test, lines, patterns):
    """Each pattern (a regular expression) matches a line after the line the
    pattern before it matched. Returns the matched lines."""
    i, found = 0, []
    for pat in patterns:
        rx = re.compile(pat)
        while i < len(lines) and not rx.search(lines[i]):
            i += 1
        if i >= len(lines):
            test.fail("no line %r after %r in:\n%s" % (pat, found[-1] if found else None, "\n".join(lines)))
        found.append(lines[i])
        i += 1
    return found


def started_commands(lines):
    """{process id: command line} of every "command started" line."""
    out = {}
    for l in lines:
        m = re.match(r"command started, process (\d+): (.*)$", l)
        if m:
            out[int(m.group(1))] = m.group(2)
    return out


class StandardPackageTest(unittest.TestCase):
    """Builds the standard package for each test: self.entries, self.pkg."""

    def setUp(self):
        self.env = Env()
        self.env.require(self.env.setup_exe, self.env.pack)
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        self.entries = standard_entries(self.env)
        self.pkg = build_package(tmp.name, self.entries, resource_text())

    def targets(self, setup_dir, windows_dir):
        """(path, size) of every payload entry, in archive order."""
        out = []
        for entry in self.entries:
            path = entry[0].replace("$setupdir", setup_dir).replace("$windows", windows_dir)
            out.append((path, len(entry_bytes(entry))))
        return out
