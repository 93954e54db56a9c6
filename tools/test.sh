#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds the shipped 32-bit program and checks that a
# second build of it elsewhere is the same file, builds the 64-bit build with its tests and the 32-bit
# end-to-end tests, then runs every test under Wine, each in its own copy of a fresh master prefix:
# the 64-bit tests in 64-bit Windows, the shipped program in 64-bit Windows with 32-bit support and
# in 32-bit Windows (through the route this machine has; skipped, and said so, where it has none).
# Ends with CTest's summaries; fails when any part failed.
#   UNTSAL_W32_ROUTE=qemu tools/test.sh   runs the 32-bit Wine under qemu-i386 even where the kernel
#                                         runs it directly (the route of kernels without i386 support)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

tools/deps.sh
cmake --workflow --preset windows-x86
tools/check-reproducible.sh
cmake --preset windows-x64
cmake --build --preset windows-x64
cmake --preset windows-x86-tests
cmake --build --preset windows-x86-tests
tools/wine32-setup.sh build/wine32
# One master prefix per run and flavour: made afresh by the first test that needs it.
rm -rf build/x64/sandbox/master build/x86-tests/sandbox/master-*
rc=0
ctest --preset windows-x64 "$@" || rc=$?
ctest --preset windows-x86-tests "$@" || rc=$?
exit "$rc"
