#!/usr/bin/env bash
# Pictures of the real program for the README: builds untsal.exe and the window driver, runs the
# program in a throw-away Wine prefix (Korean locale, private X display) and saves
#   docs/confirmation.png   the confirmation box, shown alone
#   docs/window.png         the removal window after Yes
# Re-run it after changing anything that shows.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

tools/deps.sh
cmake --preset windows-x64 >/dev/null
cmake --build --preset windows-x64 --target untsal windriver >/dev/null

out="$PWD/docs"
mkdir -p "$out"
tools/wine-sandbox --sandbox build/x64/sandbox --drive build/x64 --writable "$out" \
    --script tools/screenshot-inside.sh "$out"
echo "screenshot: $out/confirmation.png $out/window.png"
