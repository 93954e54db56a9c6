#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds the shipped 32-bit program and checks that a
# second build of it elsewhere (and its release zip) is the same file, and that it is signed
# reproducibly (with a throw-away certificate), builds the 64-bit build with its tests and the 32-bit
# end-to-end tests, sets up 32-bit Wine once, then runs every test under Wine, each in its own copy of
# a fresh master prefix: the 64-bit tests in 64-bit Windows, the shipped program in 64-bit Windows
# with 32-bit support and in 32-bit Windows, by the route this machine has.
# Ends with CTest's summaries and one of its own; fails when any part failed, and when the shipped
# program's tests did not run, unless that was asked for.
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
# One master prefix per run and flavour: made afresh by the first test that needs it.
rm -rf build/x64/sandbox/master build/x86-tests/sandbox/master-*

rc=0
ctest --preset windows-x64 "$@" || rc=$?
x64=$([ "$rc" = 0 ] && echo passed || echo FAILED)

# Every test of the shipped program skipped would still be a green run: counted from CTest's log.
shipped_rc=0
case $route in
direct | qemu)
    log=build/x86-tests/ctest.log
    ctest --preset windows-x86-tests --output-log "$log" "$@" || shipped_rc=$?
    total=$(sed -n 's/.* tests\{0,1\} failed out of \([0-9]*\)$/\1/p' "$log" | tail -n 1)
    skipped=$(grep -c '(Skipped)$' "$log" || true)
    if [ "$shipped_rc" = 0 ] && [ "${total:-0}" -gt 0 ] && [ "$skipped" -ge "$total" ]; then
        shipped="FAILED: every one of its $total tests was skipped"
        shipped_rc=1
    elif [ "$shipped_rc" = 0 ]; then
        shipped="passed by route '$route' (${total:-0} tests, $skipped of them skipped)"
    else
        shipped="FAILED by route '$route'"
    fi
    ;;
none) shipped="NOT RUN, as UNTSAL_W32_ROUTE=none asked: the shipped program was not tested" ;;
*)
    shipped="NOT RUN: 32-bit programs cannot run here: $why
      (UNTSAL_W32_ROUTE=none runs the rest alone, on purpose)"
    shipped_rc=1
    ;;
esac
[ "$shipped_rc" = 0 ] || rc=1

echo
echo "test: 64-bit build, 64-bit Windows:          $x64"
echo "test: shipped 32-bit program (wow64, win32): $shipped"
exit "$rc"
