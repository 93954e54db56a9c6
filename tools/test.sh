#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds the shipped 32-bit program and checks that a
# second build of it elsewhere (and its release zip) is the same file, and that it is signed
# reproducibly (with a throw-away certificate), builds the 64-bit build with its tests and the 32-bit
# end-to-end tests, sets up 32-bit Wine once, then runs every test under Wine, each in its own copy of
# a fresh master prefix: the 64-bit tests in 64-bit Windows, the shipped program in 64-bit Windows
# with 32-bit support and in 32-bit Windows, by the route this machine has.
# Ends with CTest's summaries and its own: every skipped test with its reason, every test program the
# sandbox had to start twice, and one line per suite. Fails when any part failed, when a suite ran no
# test or skipped one without naming what this machine lacks, and when the shipped program's tests
# did not run, unless that was asked for.
#   UNTSAL_W32_ROUTE=qemu tools/test.sh   runs the 32-bit Wine under qemu-i386 even where the kernel
#                                         runs it directly (the route of kernels without i386 support)
#   UNTSAL_W32_ROUTE=none tools/test.sh   leaves the shipped program untested, on purpose, and passes
#                                         on the rest
# Extra arguments go to ctest (for example -R RemovalTest).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

tools/deps.sh
cmake --workflow --preset windows-x86
tools/check-reproducible.sh
tools/check-signing.sh
cmake --preset windows-x64
cmake --build --preset windows-x64
cmake --preset windows-x86-tests
cmake --build --preset windows-x86-tests
tools/windows-bundle.sh
# Once per test command: the tests only read the route it wrote, and a fetch that fails fails here,
# once, with its reason.
tools/wine32-setup.sh build/wine32 || true
route=$(head -n 1 build/wine32/route 2>/dev/null || echo failed)
why=$(tail -n +2 build/wine32/route 2>/dev/null || echo "the 32-bit set-up wrote no route")
# One master prefix per run and flavour: made afresh by the first test that needs it. The sandbox
# writes down every test program it had to start twice.
rm -rf build/x64/sandbox/master build/x86-tests/sandbox/master-*
rm -f build/x64/sandbox/started-twice build/x86-tests/sandbox/started-twice

# Runs one suite through CTest and sets $summary and $skips; fails when a test failed, when no test
# ran, or when a test skipped without naming what this machine lacks ("... lacks ...": Wine, or the
# route of 32-bit programs). $1 = preset, $2 = build folder; then CTest's arguments.
run_suite() {
    local preset=$1 dir=$2 rc=0 total skipped bad reasons
    shift 2
    ctest --preset "$preset" --output-log "$dir/ctest.log" "$@" || rc=$?
    total=$(sed -n 's/.* tests\{0,1\} failed out of \([0-9]*\)$/\1/p' "$dir/ctest.log" | tail -n 1)
    # Each skipped test with its reason, from CTest's full log: gtest prints the reason on the line
    # after "FILE:LINE: Skipped", the sandbox after "wine-sandbox: skipped: ".
    reasons=$(awk '
        /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); next }
        grab { print name "\t" $0; grab = 0; next }
        /: Skipped$/ { grab = 1; next }
        /^wine-sandbox: skipped: / { sub(/^wine-sandbox: skipped: /, ""); print name "\t" $0 }
    ' "$dir/Testing/Temporary/LastTest.log" 2>/dev/null || true)
    skips=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$dir/ctest.log" | while read -r name; do
        reason=$(printf '%s\n' "$reasons" | awk -F '\t' -v name="$name" '$1 == name { print $2; exit }')
        printf '%s: %s\n' "$name" "${reason:-(no reason given)}"
    done)
    skipped=$(printf '%s' "$skips" | grep -c . || true)
    bad=$(printf '%s' "$skips" | grep -vc ': .*lacks ' || true)
    if [ "${total:-0}" = 0 ]; then
        summary="FAILED: no test ran"
        return 1
    elif [ "$skipped" -ge "$total" ]; then
        summary="FAILED: every one of its $total tests was skipped"
        return 1
    elif [ "$bad" -gt 0 ]; then
        summary="FAILED: $bad of its $total tests skipped without naming what this machine lacks"
        return 1
    fi
    summary="$total tests, $skipped of them skipped"
    [ "$rc" = 0 ] || { summary="FAILED ($summary)"; return 1; }
    summary="passed ($summary)"
}

rc=0
run_suite windows-x64 build/x64 "$@" || rc=1
x64=$summary x64_skips=$skips

shipped_skips=""
case $route in
direct | qemu)
    run_suite windows-x86-tests build/x86-tests "$@" || rc=1
    shipped="$summary by route '$route'" shipped_skips=$skips
    ;;
none) shipped="NOT RUN, as UNTSAL_W32_ROUTE=none asked: the shipped program was not tested" ;;
*)
    shipped="NOT RUN: 32-bit programs cannot run here: $why
      (UNTSAL_W32_ROUTE=none runs the rest alone, on purpose)"
    rc=1
    ;;
esac

skips=$(printf '%s\n%s\n' "$x64_skips" "$shipped_skips" | grep . || true)
# A second start is written down as "FLAVOUR PROGRAM ARGUMENTS (first start: status N)"; it is
# named by its test (the flavour before it for the shipped program's), or by its program.
twice=$(cat build/x64/sandbox/started-twice build/x86-tests/sandbox/started-twice 2>/dev/null || true)
names=$(printf '%s' "$twice" | awk '
    { name = ""
      for (i = 2; i <= NF; ++i) if ($i ~ /^--gtest_filter=/) name = substr($i, 16)
      if (name == "") { name = $2; sub(/.*\\/, "", name) }
      if ($1 != "win64") name = $1 "." name
      printf "%s%s", (NR > 1 ? ", " : ""), name }')
echo
echo "test: $(printf '%s' "$skips" | grep -c . || true) tests skipped${skips:+:}"
[ -z "$skips" ] || printf '%s\n' "$skips" | sed 's/^/test:   /'
echo "test: $(printf '%s' "$twice" | grep -c . || true) test programs started twice${names:+: $names}"
[ -z "$twice" ] || printf '%s\n' "$twice" | sed 's/^/test:   /'
echo "test: 64-bit build, 64-bit Windows:          $x64"
echo "test: shipped 32-bit program (wow64, win32): $shipped"
exit "$rc"
