#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds the shipped 32-bit program and the 64-bit
# build with its tests, then runs every test under Wine, each in its own copy of a fresh master
# prefix. Ends with CTest's summary.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

tools/deps.sh
cmake --workflow --preset windows-x86
cmake --preset windows-x64
cmake --build --preset windows-x64
# One master prefix per run: made afresh by the first test that needs it.
rm -rf build/x64/sandbox/master
ctest --preset windows-x64 "$@"
