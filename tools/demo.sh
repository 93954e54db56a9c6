#!/usr/bin/env bash
# The program's main job, as a demo. Installs what is missing, builds, makes a scratch Wine prefix,
# installs the product there (with neighbours that must stay), lists every trace of it, runs the
# real untsal.exe, and lists them again. Nothing outside that prefix is touched.
#
#   tools/demo.sh               with a display: the program's real window, in a Wine virtual desktop;
#                               you answer the box. Without one: a private X display, the box is
#                               answered Yes, and screenshots are saved.
#   tools/demo.sh --headless    the second way, even with a display
#   tools/demo.sh --out DIR     where screenshots and inventories go (default build/demo)
#
# The 64-bit build runs, under the host's own 64-bit Wine, which needs nothing fetched. The shipped
# 32-bit program is built beside it from the same sources; tools/test.sh runs it end to end in
# 32-bit prefixes.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

headless=0
out="$PWD/build/demo"
while [ $# -gt 0 ]; do
    case "$1" in
    --headless) headless=1; shift ;;
    --out) out=$(realpath -m "$2"); shift 2 ;;
    *) echo "usage: tools/demo.sh [--headless] [--out DIR]" >&2; exit 2 ;;
    esac
done

tools/deps.sh
echo "demo: building (the first time takes a minute or two)"
cmake --workflow --preset windows-x86 >/dev/null
cmake --preset windows-x64 >/dev/null
cmake --build --preset windows-x64 --target untsal plant-product inventory windriver >/dev/null
echo "demo: shipped 32-bit program: build/x86/bin/untsal.exe ($(stat -c %s build/x86/bin/untsal.exe) bytes)"

# A display the person sees, if there is one that answers.
mode=headless
if [ "$headless" = 0 ] && [ -n "${DISPLAY:-}" ] && import -window root -crop 1x1+0+0 png:- >/dev/null 2>&1; then
    mode=display
fi

mkdir -p "$out"
rm -f "$out"/*.png "$out"/inventory-*.txt
options=(--sandbox build/x64/sandbox --drive build/x64 --writable "$out")
[ "$mode" = display ] && options+=(--host-display)
tools/wine-sandbox "${options[@]}" --script tools/demo-inside.sh "$mode" "$out"
