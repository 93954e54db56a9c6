# Runs inside wine-sandbox (see tools/bench.sh): every measurement, in this one prefix copy.
# $1 = folder for the samples, $2 = timed runs of each measurement (start-up: ten times as many),
# $3 = the parts to measure (tree, run, startup; default all).
# Appends one line per sample to $1/samples.txt: "NAME VALUE...", times in milliseconds.
set -euo pipefail
out="$1"
runs="$2"
parts=" ${3:-tree run startup} "
samples="$out/samples.txt"
: >"$samples"
# How many samples each part is to give: the table tells a part that stopped short from one measured whole.
for part in tree run startup; do
    [[ "$parts" == *" $part "* ]] || continue
    if [ "$part" = startup ]; then echo "expect startup $((runs * 10))"; else echo "expect $part $runs"; fi
done >>"$samples"
# Wine's own services inherit a pipe and keep it open: programs write to a file, never into a pipe.
result="$TMPDIR/result.txt"

say() { echo "bench: $*" >&2; }
# Where the measurements are, for the line that says why they stopped.
at="starting"
win() { # program.exe args... -> its output; a program that fails stops the bench, saying where and why
    local status=0
    wine64 "T:\\bin\\$1" "${@:2}" >"$result" 2>>"$out/stderr.txt" || status=$?
    if [ "$status" != 0 ]; then
        say "stopped at $at: $* ended with exit status $status"
        iconv -f CP949 -t UTF-8 -c "$result" | tail -n 5 | sed 's/^/bench:   its output: /' >&2
        exit 1
    fi
    iconv -f CP949 -t UTF-8 -c "$result"
}
now_ns() { date +%s%N; }

measures() { [[ "$parts" == *" $1 "* ]]; }

# Another build's tree deleter (tools/bench.sh --against REV), measured beside this one's.
against=""
[ -f "$UNTSAL_DRIVE/bin/bench_tree_against.exe" ] && against=against

if measures tree; then
    say "tree removal: $runs runs, each on fresh identical trees"
    for i in $(seq "$runs"); do
        at="tree run $i of $runs"
        for tree in ours before rd host $against; do
            win bench_tree.exe make "C:\\bench\\$tree" | sed 's/^made/tree-made/' >>"$samples"
        done
        # Turn which goes first. "before" is the path walk the walker by handle replaced, measured
        # beside it: the machine is shared, and only figures taken side by side compare.
        case $((i % 3)) in
        1) order="ours before rd $against" ;;
        2) order="before $against rd ours" ;;
        *) order="$against rd ours before" ;;
        esac
        for tool in $order; do
            if [ "$tool" = against ]; then
                win bench_tree_against.exe ours "C:\\bench\\against" | sed 's/^ours/tree-against/' >>"$samples"
            else
                win bench_tree.exe "$tool" "C:\\bench\\$tool" | sed 's/^/tree-/' >>"$samples"
            fi
        done
        # A chain as deep as the walk goes, made and removed in one program; the other build removes
        # the same chain.
        win bench_tree.exe chain "C:\\bench\\chain" | sed 's/^/tree-/' >>"$samples"
        if [ -n "$against" ]; then
            win bench_tree.exe makechain "C:\\bench\\chain"
            win bench_tree_against.exe ours "C:\\bench\\chain" | sed 's/^ours/tree-againstchain/' >>"$samples"
        fi
        # The floor: the host deleting the same tree in the prefix copy, inside the sandbox.
        start=$(now_ns)
        rm -rf "$WINEPREFIX/drive_c/bench/host"
        echo "tree-host $((($(now_ns) - start) / 1000)) us" >>"$samples"
        win bench_tree.exe cmd | sed 's/^/tree-/' >>"$samples"
        say "  run $i done"
    done
fi

if measures run; then
    say "whole run with nothing installed: $runs runs, each a fresh process"
    for i in $(seq "$runs"); do
        at="whole run $i of $runs"
        win bench_run.exe whole >>"$samples"
    done
    at="the run's stages"
    win bench_run.exe stages >>"$samples"
fi

measures startup || exit 0
starts=$((runs * 10))
say "start-up to the confirmation box: $starts runs of each program, in turn"
# Each untsal start is followed by the bare ones: the three meet the same load on this shared machine.
for i in $(seq "$starts"); do
    at="start-up run $i of $starts"
    for program in untsal.exe bare_box.exe bare_box_manifest.exe; do
        win bench_startup.exe "$program" >>"$samples"
    done
done
