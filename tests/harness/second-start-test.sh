#!/usr/bin/env bash
# The sandbox starts a test program a second time only where Wine died before the program's first
# instruction, and writes each second start down; a program that ran, printed or not, ends with its
# own status after one start, whatever that status is (75 too, once the sandbox's own signal).
#   second-start-test.sh WINE-SANDBOX SANDBOX DRIVE PROBE.exe
set -euo pipefail
tool=$1 sandbox=$2 drive=$3 probe=$4
work=$(mktemp -d "$sandbox/second-start-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
windows_path() { local unix=$1; printf '\\\\?\\unix%s' "${unix//\//\\}"; }
lines() { if [ -f "$1" ]; then wc -l <"$1"; else echo 0; fi; }

failed=0
# what; whether refuse_once.dll refuses its first load; status, starts that reached main and
# second starts written down, as expected; the probe's arguments.
check() {
    local what=$1 refuse=$2 status=$3 starts=$4 retries=$5 dir="$work/case$RANDOM" rc=0 seen
    shift 5
    mkdir -p "$dir"
    local env=(UNTSAL_PROBE_STARTS="$(windows_path "$dir/starts")")
    [ "$refuse" = no ] || env+=(UNTSAL_PROBE_REFUSE_ONCE="$(windows_path "$dir/refused")")
    env "${env[@]}" "$tool" --sandbox "$sandbox" --drive "$drive" --writable "$dir" --retries "$dir/retries" \
        -- "$probe" "$@" || rc=$?
    seen="status $rc, $(lines "$dir/starts") start(s) reached main, $(lines "$dir/retries") second start(s) written down"
    # A second start is written down with the program and its arguments.
    [ ! -s "$dir/retries" ] || grep -q "sandbox_probe.exe $* (first start: status " "$dir/retries" ||
        seen="$seen, not naming sandbox_probe.exe $*"
    if [ "$seen" = "status $status, $starts start(s) reached main, $retries second start(s) written down" ]; then
        echo "ok: $what: $seen"
    else
        echo "FAILED: $what: $seen; expected status $status, $starts, $retries"
        failed=1
    fi
    [ ! -s "$dir/retries" ] || sed 's/^/    written down: /' "$dir/retries"
}

check "printed, then failed with 75" no 75 1 0 print-then-fail 75
check "failed without printing a word" no 3 1 0 fail-silently 3
check "died while Windows loaded it, before its first instruction" yes 0 1 1 pass
exit "$failed"
