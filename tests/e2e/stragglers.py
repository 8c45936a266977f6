#!/usr/bin/env python3
"""The suite's last check on Wine: every process still running for a prefix
below the build folder (its WINEPREFIX names one) is one that a test left
behind. Names each, kills it and exits 1; exits 0 when there is none.

usage: stragglers.py BUILD_DIR"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from winprefix import end_prefix_processes, wine_processes  # noqa: E402


def main():
    root = os.path.abspath(sys.argv[1])
    left = wine_processes(root, by_cwd=False)
    for pid, prefix, cmdline in left:
        print("left behind: pid %d, WINEPREFIX=%s: %s" % (pid, prefix, cmdline), file=sys.stderr)
    if left:
        end_prefix_processes(root, by_cwd=False)
        print("%d Wine process(es) of test prefixes outlived their tests (killed now)" % len(left), file=sys.stderr)
    return 1 if left else 0


if __name__ == "__main__":
    sys.exit(main())
