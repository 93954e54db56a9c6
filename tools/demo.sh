#!/usr/bin/env bash
# The program's main job, as a demo: builds untsal.exe and runs it in a scratch Wine prefix, where it
# can touch nothing of this machine. The 64-bit build runs (this kernel cannot start 32-bit
# programs); the shipped 32-bit program is built beside it.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

tools/deps.sh
cmake --workflow --preset windows-x86 >/dev/null
cmake --preset windows-x64 >/dev/null
cmake --build --preset windows-x64 --target untsal >/dev/null

out="$PWD/build/demo"
rm -rf "$out"
mkdir -p "$out"
tools/wine-sandbox --sandbox build/x64/sandbox --drive build/x64 --writable "$out" \
    --script tools/demo-inside.sh "$out"
echo "demo: screenshots in $out"
