#!/usr/bin/env bash
# Makes the test bundle for a real Windows: every test program of both builds with their helpers,
# the shipped untsal.exe, the runner and a Windows Sandbox configuration (docs/testing.md: "Testing on
# real Windows"). The programs the runner runs are the lists each build writes (windows-tests.list), so a
# new test program is never left out.
#
#   tools/windows-bundle.sh [--out DIR] [--x64 BUILD] [--x86-tests BUILD|none] [--shipped EXE|none]
#                           [--list FILE] [--add FILE]...
#
#   --out DIR        the bundle (default build/windows-tests), made afresh: DIR/untsal-tests.wsb,
#                    DIR/tests/ (run-tests.cmd, programs.txt, untsal.exe, x64/, x86/), DIR/results/
#   --x64 BUILD      the 64-bit build with its tests (default build/x64)
#   --x86-tests BUILD  the shipped program's end-to-end tests (default build/x86-tests); none: left out
#   --shipped EXE    the shipped 32-bit program (default build/x86/bin/untsal.exe); none: left out
#   --list FILE      the programs to run instead of the builds' lists (SET|PROGRAM|FILTER a line)
#   --add FILE       one more program for the 64-bit set, beside the build's (the runner's test)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source_dir=$PWD

out=build/windows-tests x64=build/x64 x86=build/x86-tests shipped=build/x86/bin/untsal.exe list=""
added=()
while [ $# -gt 0 ]; do
    case "$1" in
    --out) out=$2; shift 2 ;;
    --x64) x64=$2; shift 2 ;;
    --x86-tests) x86=$2; shift 2 ;;
    --shipped) shipped=$2; shift 2 ;;
    --list) list=$2; shift 2 ;;
    --add) added+=("$2"); shift 2 ;;
    *) echo "windows-bundle: unknown argument $1" >&2; exit 2 ;;
    esac
done

# Windows' cmd reads a batch file line by line and finds its labels only with CR LF endings.
crlf() { sed 's/\r$//; s/$/\r/' "$1"; }

rm -rf "$out"
mkdir -p "$out/tests" "$out/results"
programs="$out/tests/programs.txt"
: >"$programs"
for build in "$x64" "$x86"; do
    [ "$build" != none ] || continue
    [ -f "$build/windows-tests.list" ] || { echo "windows-bundle: no $build/windows-tests.list: build $build first" >&2; exit 1; }
    set_name=$(sed -n '1s/|.*//p' "$build/windows-tests.list")
    [ -n "$set_name" ] || { echo "windows-bundle: $build/windows-tests.list names no program" >&2; exit 1; }
    mkdir -p "$out/tests/$set_name"
    # The test programs, their helpers (stand-ins, the window driver, the control, the planted
    # library) and the build's own untsal.exe: they find each other in their own folder.
    find "$build/bin" -maxdepth 1 -type f \( -iname '*.exe' -o -iname '*.dll' -o -iname '*.ocx' \) \
        -exec cp -p {} "$out/tests/$set_name/" \;
    [ -n "$list" ] || crlf "$build/windows-tests.list" >>"$programs"
done
for file in "${added[@]}"; do
    cp -p "$file" "$out/tests/x64/"
done
[ -z "$list" ] || crlf "$list" >"$programs"
if [ "$shipped" != none ]; then
    [ -f "$shipped" ] || { echo "windows-bundle: no shipped program $shipped: cmake --workflow --preset windows-x86" >&2; exit 1; }
    cp -p "$shipped" "$out/tests/untsal.exe"
fi
crlf "$source_dir/tests/windows/run-tests.cmd" >"$out/tests/run-tests.cmd"
crlf "$source_dir/tests/windows/untsal-tests.wsb" >"$out/untsal-tests.wsb"

# Every program the runner names is in the bundle.
missing=0
while IFS='|' read -r set_name program _; do
    program=${program%$'\r'}
    [ -n "$program" ] || continue
    if [ ! -f "$out/tests/$set_name/$program" ]; then
        echo "windows-bundle: $set_name/$program is listed but not in the bundle" >&2
        missing=1
    fi
done <"$programs"
[ "$missing" = 0 ] || exit 1
echo "windows-bundle: $(grep -c . "$programs") test programs in $out (copy it to C:\\untsal-tests on Windows; see docs/testing.md)"
