#!/usr/bin/env bash
# A private Wine prefix to look at by hand: a copy of the build's template
# prefix (the one the end-to-end tests copy), with the recorders in place of
# cacls.exe and Icacls.exe, kept in out/prefix-<arch>. Prints the
# environment to use it with.
#
#   scripts/wine-prefix.sh [32|64]     (default 32; needs a build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
arch=${1:-32}
case "$arch" in 32|64) ;; *) echo "usage: $0 [32|64]" >&2; exit 2 ;; esac
export DARIZA_BUILD=${DARIZA_BUILD_DIR:-$root/build}
dest="$root/out/prefix-$arch"
/usr/bin/python3 - "$root" "$arch" "$dest" <<'PY'
import os, sys
sys.path.insert(0, os.path.join(sys.argv[1], "tests", "e2e"))
import harness
arch, dest = int(sys.argv[2]), sys.argv[3]
with harness.Prefix(arch=arch) as p:
    overrides = p.wine_env()["WINEDLLOVERRIDES"]
    p.detach(dest)
print("export WINEPREFIX=%s WINEDEBUG=-all WINEDLLOVERRIDES='%s'" % (dest, overrides))
print("unset DISPLAY   # message boxes then return at once")
print("# the doubles' log: %s/drive_c/dariza-test/record.log" % dest)
PY
