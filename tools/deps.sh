#!/usr/bin/env bash
# Installs what building and running untsal under Wine needs, only when something is missing.
set -euo pipefail

packages=(
    cmake
    g++-mingw-w64-i686 g++-mingw-w64-x86-64   # cross compilers (the -posix variants are used)
    wine64                                    # 64-bit Wine; the 32-bit side is fetched privately (wine32-setup.sh)
    patchelf                                  # points the private 32-bit Wine loader at its own ld.so
    zip                                       # the release archive (tools/release.sh)
    osslsigncode                              # signing the release (tools/release.sh --sign, --attach)
    openssl unzip python3                     # the signing test: throw-away certificates, the zip's read-me, a timestamp server
    xvfb xauth                                # a private X display for windows
    fonts-nanum fonts-wine                    # Korean glyphs, Wine's own UI fonts
    googletest                                # sources in /usr/src/googletest
    locales                                   # ko_KR definition for a private ko_KR.UTF-8 locale
    libc-bin                                  # localedef, iconv
    imagemagick                               # screenshots (import)
    util-linux                                # unshare, flock
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "deps: installing ${missing[*]}" >&2
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
