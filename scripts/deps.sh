#!/usr/bin/env bash
# Installs everything the build and the tests need, from Debian's packages.
# Idempotent and quiet: when every package is present it prints nothing.
# locales gives the tests localedef (they make the Japanese, Chinese and
# Korean locales under Wine in the build folder); fonts-noto-cjk lets the
# wizard draw those characters.
set -euo pipefail

PKGS=(
  g++ cmake make libgtest-dev liblzma-dev lzma-dev xz-utils
  clang libclang-rt-14-dev
  g++-mingw-w64-i686 binutils-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
  wine wine32:i386 wine64 fonts-wine xvfb xauth imagemagick x11-utils
  osslsigncode openssl nsis python3 icoutils xdotool
  locales fonts-noto-cjk
)

missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "deps: installing ${missing[*]}" >&2
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
# Another install (a second checkout, unattended upgrades on a fresh machine)
# may hold dpkg's lock: wait for it rather than fail.
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq >/dev/null
$SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/tmp/dariza-deps.log 2>&1 || {
  tail -n 30 /tmp/dariza-deps.log >&2; exit 1; }
