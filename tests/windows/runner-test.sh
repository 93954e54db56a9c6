#!/usr/bin/env bash
# The bundle's runner, run by Wine's cmd in the project's sandbox. Made here, outside the fence
# (inside it the build tree is read-only, as the bundle is in Windows Sandbox):
#   - the bundle of this build as the test command makes it (the 32-bit set left out: the 64-bit
#     prefix runs no 32-bit program), where the runner must find and start every program it names;
#   - a short bundle with one program of each kind, a test program of a layer and one that drives the
#     real untsal.exe, plus a program built to fail, where the runner must write every XML and the
#     summary and end non-zero; and without the failing one, end with 0.
#   runner-test.sh SOURCE_DIR BUILD_DIR FAILING_PROGRAM
set -euo pipefail
src=$1 build=$2 failing=$3
work="$build/windows-runner-test"
rm -rf "$work"
mkdir -p "$work"

"$src/tools/windows-bundle.sh" --out "$work/full" --x64 "$build" --x86-tests none --shipped none
printf '%s\n' 'x64|platform_tests.exe|SamePath.*' 'x64|app_tests.exe|Entry.NoEndsTheProgram' \
    'x64|untsal_failing_tests.exe|*' >"$work/short-failing.txt"
head -n 2 "$work/short-failing.txt" >"$work/short-passing.txt"
for kind in failing passing; do
    "$src/tools/windows-bundle.sh" --out "$work/$kind" --x64 "$build" --x86-tests none --shipped none \
        --list "$work/short-$kind.txt" --add "$failing"
done

exec "$src/tools/wine-sandbox" --sandbox "$build/sandbox" --drive "$build" \
    --script "$src/tests/windows/runner-inside.sh" "$work"
