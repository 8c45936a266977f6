#!/usr/bin/env python3
"""The test command's last word: every stage's results added up, the skips
held against tests/skips.txt once more, and the listed skips printed before
the summary line "N passed, N failed" (", N skipped" when any were).

usage: summary.py SKIP_RECORD STAGE...
  STAGE is ctest:RUN:JUNIT_FILE (a CTest run's JUnit report; RUN names the
  run of its GoogleTest cases in the list: unit or asan), fuzz:LOG (the fuzz
  command's output, one "target: ok" or "target: FAILED" line a target), or
  check:NAME:STATUS (one check, STATUS its exit code, "missing" when it never
  ran).
SKIP_RECORD holds the listed skips the tests took, "run | test | reason" a
line (tests/e2e/buildenv.py, tests/unit/run_windows_pack_tests.sh)."""

import os
import re
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "e2e"))
from buildenv import SKIPS_FILE, listed_skips  # noqa: E402

RUNS = ("e2e", "unit", "asan", "windows")


def main(argv):
    record, stages = argv[1], argv[2:]
    listed = {run: listed_skips(run, SKIPS_FILE) for run in RUNS}
    taken = {}       # (run, test) -> reason, the listed skips met
    unlisted = []    # skips nothing accepted
    if os.path.exists(record):
        with open(record, encoding="utf-8") as f:
            for line in f:
                fields = [x.strip() for x in line.split("|", 2)]
                if len(fields) != 3:
                    continue
                if fields[1] in listed.get(fields[0], {}):
                    taken[(fields[0], fields[1])] = listed[fields[0]][fields[1]]
                else:
                    unlisted.append("%s (%s run)" % (fields[1], fields[0]))
    passed = failed = 0
    for stage in stages:
        kind, _, rest = stage.partition(":")
        if kind == "ctest":
            run, _, path = rest.partition(":")
            p, f = ctest_stage(run, path, listed, taken, unlisted)
        elif kind == "fuzz":
            p, f = fuzz_stage(rest)
        else:
            name, _, status = rest.rpartition(":")
            p, f = (1, 0) if status == "0" else (0, 1)
            if f:
                print("failed: %s (%s)" % (name, "did not run" if status == "missing" else "exit " + status))
        passed += p
        failed += f
    for what in unlisted:
        print("skipped, and not on tests/skips.txt: " + what)
    failed += len(unlisted)
    if taken:
        print("listed skips (tests/skips.txt):")
        for (run, test), reason in sorted(taken.items()):
            print("  %s %s: %s" % (run, test, reason))
    line = "%d passed, %d failed" % (passed, failed)
    if taken:
        line += ", %d skipped" % len(taken)
    print(line)
    return 1 if failed else 0


def ctest_stage(run, path, listed, taken, unlisted):
    """Passed and failed CTest entries; a skipped one must be listed: a
    GoogleTest case under its own id, an e2e file through the skips its
    cases recorded."""
    if not os.path.exists(path):
        print("failed: no CTest report %s" % path)
        return 0, 1
    passed = failed = 0
    for case in ET.parse(path).getroot().iter("testcase"):
        name, status = case.get("name"), case.get("status")
        if status == "run":
            passed += 1
        elif status == "fail":
            failed += 1
            print("failed: " + name)
        elif status == "disabled":
            continue
        else:  # notrun: a skip
            if name.startswith("e2e."):
                stem = name[len("e2e."):] + "."
                if not any(r == "e2e" and t.startswith(stem) for r, t in taken):
                    unlisted.append(name)
            elif name in listed.get(run, {}):
                taken[(run, name)] = listed[run][name]
            else:
                unlisted.append("%s (%s run)" % (name, run))
    return passed, failed


def fuzz_stage(path):
    passed = failed = 0
    text = open(path, encoding="utf-8", errors="replace").read() if os.path.exists(path) else ""
    for m in re.finditer(r"^(\w+): (ok|FAILED)", text, re.M):
        if m.group(2) == "ok":
            passed += 1
        else:
            failed += 1
            print("failed: fuzz " + m.group(1))
    if not passed and not failed:
        print("failed: the fuzz targets (no result; see %s)" % path)
        failed = 1
    return passed, failed


if __name__ == "__main__":
    sys.exit(main(sys.argv))
