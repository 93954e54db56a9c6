#!/usr/bin/env bash
# Builds the shipped program a second time, from a copy of the sources in another folder, and
# compares it with build/x86/bin/untsal.exe byte for byte: two builds of one commit must be the same
# file, so that anyone can check that the released file was built from it.
#   check-reproducible.sh            (after cmake --workflow --preset windows-x86)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
shipped=build/x86/bin/untsal.exe
[ -f "$shipped" ] || { echo "check-reproducible: build $shipped first (cmake --workflow --preset windows-x86)" >&2; exit 2; }

copy=build/reproducible/sources
rm -rf build/reproducible
mkdir -p "$copy"
tar -cf - --exclude=./build --exclude=./.git . | tar -xf - -C "$copy"
(cd "$copy" && cmake --workflow --preset windows-x86 >../build.log 2>&1) ||
    { echo "check-reproducible: the second build failed, see build/reproducible/build.log" >&2; exit 1; }
if cmp -l "$shipped" "$copy/build/x86/bin/untsal.exe" >build/reproducible/differences.txt; then
    echo "check-reproducible: two builds in different folders are byte-identical ($(stat -c %s "$shipped") bytes, sha256 $(sha256sum "$shipped" | cut -d' ' -f1))"
    rm -rf build/reproducible
else
    echo "check-reproducible: the builds differ in $(wc -l <build/reproducible/differences.txt) bytes (offset, octal values: build/reproducible/differences.txt)" >&2
    exit 1
fi
