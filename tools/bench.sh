#!/usr/bin/env bash
# The benchmarks, side by side on this machine and in one Wine prefix: installs what is missing,
# builds the shipped 32-bit program and the 64-bit benchmark programs, runs every measurement in one
# sandboxed prefix copy (tools/wine-sandbox) and prints the figures with their goals.
#
#   tools/bench.sh [RUNS] [PART...]
#                           RUNS timed runs of each measurement, medians reported (default 5;
#                           start-up gets ten times as many, since one run is short and noisy);
#                           PART (tree, run, startup; default all three) measures only those, for
#                           comparing one figure before and after a change without the long tree
#   tools/bench.sh --report the table again, from the samples of the last run
#   tools/bench.sh --against REV [RUNS] [PART...]
#                           also measures the tree deleter of the commit REV (built in
#                           build/against) beside this one's, in the same runs
#
# Samples land in build/bench/samples.txt, the table in build/bench/results.txt. Nothing outside
# the prefix copy is touched: even the host's "rm -rf" deletes a tree inside it.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
out="$PWD/build/bench"
exe=build/x86/bin/untsal.exe

against=""
if [ "${1:-}" = --against ]; then
    against="${2:?tools/bench.sh --against REV}"
    shift 2
fi

if [ "${1:-}" != --report ]; then
    runs="${1:-5}"
    case "$runs" in '' | *[!0-9]* | 0) echo "usage: tools/bench.sh [RUNS [tree|run|startup]... | --report]" >&2; exit 2 ;; esac
    shift || true
    parts="${*:-tree run startup}"
    for part in $parts; do
        case "$part" in tree | run | startup) ;; *) echo "bench: no part '$part' (tree, run, startup)" >&2; exit 2 ;; esac
    done

    tools/deps.sh
    cmake --workflow --preset windows-x86 >/dev/null
    cmake --preset windows-x64 >/dev/null
    cmake --build --preset windows-x64 --target untsal_bench >/dev/null
    rm -f build/x64/bin/bench_tree_against.exe
    if [ -n "$against" ]; then
        # The other commit's sources, unpacked (no second worktree), built with its own presets.
        rm -rf build/against-src
        mkdir -p build/against-src
        git archive "$against" | tar -x -C build/against-src
        (cd build/against-src && cmake --preset windows-x64 >/dev/null &&
            cmake --build --preset windows-x64 --target bench_tree >/dev/null)
        cp build/against-src/build/x64/bin/bench_tree.exe build/x64/bin/bench_tree_against.exe
        echo "against $(git rev-parse --short "$against")" >"$out.against"
    fi

    rm -rf "$out"
    mkdir -p "$out"
    # A measurement that stops says where and why (bench-inside.sh); the table is still printed from
    # what was measured, each part that stopped short marked so, and the command fails.
    stopped=0
    tools/wine-sandbox --sandbox build/x64/sandbox --drive build/x64 --writable "$out" \
        --script tools/bench-inside.sh "$out" "$runs" "$parts" || stopped=$?
    if [ "$stopped" != 0 ]; then
        echo "bench: the measurements stopped (exit status $stopped); the last of Wine's messages:" >&2
        tail -n 20 "$out/stderr.txt" 2>/dev/null | sed 's/^/bench:   /' >&2 || true
    fi
    touch "$out/samples.txt"
    echo "size $(stat -c %s "$exe" 2>/dev/null)" >>"$out/samples.txt"
    # The size by part, so that the next round sees which part grew: one "size-section NAME BYTES"
    # line per section of the file (objdump's sizes are hex; .bss holds no bytes of the file).
    i686-w64-mingw32-objdump -h "$exe" 2>/dev/null |
        awk '$1 ~ /^[0-9]+$/ && $2 != ".bss" { print "size-section", $2, $3 }' |
        while read -r tag name hex; do echo "$tag $name $((16#$hex))"; done >>"$out/samples.txt"
    if [ -n "$against" ]; then cat "$out.against" >>"$out/samples.txt"; fi
    rm -f "$out.against"
fi
[ -f "$out/samples.txt" ] || { echo "bench: no samples yet; run tools/bench.sh first" >&2; exit 1; }

. tools/wine-common.sh
untsal_wine_path
awk -v exe="$exe" -v wine="$(wine64 --version 2>/dev/null || echo unknown)" -f tools/bench-report.awk \
    "$out/samples.txt" | tee "$out/results.txt"
# The report fails too when a part stopped short or a figure is missing: it says so in its table.
! grep -q 'INCOMPLETE\|NOT MEASURED' "$out/results.txt" && [ "${stopped:-0}" = 0 ]
