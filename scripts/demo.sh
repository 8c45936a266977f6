#!/usr/bin/env bash
# The main job: build everything, build the demo product's installer
# (examples/demo) with dist/dariza-pack, install it silently ("-s -f2...")
# into a private Wine prefix and print what was installed: files, registry
# records, services and their states, shortcuts, the result file, what
# the installer asked the product's programs to do, and where the
# installer's step log is with its last lines.
#
#   scripts/demo.sh            silent installation into a 32-bit prefix
#   scripts/demo.sh --arch 64  the same in a 64-bit prefix (WOW64)
#   scripts/demo.sh --wizard   the wizard instead, on Wine's virtual desktop
#                              under Xvfb; a screenshot of each of its six
#                              pages is kept in out/demo/screens/
#   scripts/demo.sh --wizard --dpi 144
#                              the wizard at 144 dpi (150 %; 192 is 200 %),
#                              screenshots in out/demo/screens-144dpi/
#
# Everything lands in out/demo/: the staged sources, setup-demo.exe and the
# prefix (out/demo/prefix) for a look afterwards.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
build=${DARIZA_BUILD_DIR:-$root/build}
exec /usr/bin/python3 "$root/examples/demo/demo.py" --build "$build" --dist "$root/dist" \
  --out "$root/out/demo" "$@"
