#!/usr/bin/env bash
# Builds the shipped program a second time, from a copy of the sources in another folder, and
# compares it with build/x86/bin/untsal.exe byte for byte: two builds of one commit must be the same
# file, so that anyone can check that the released file was built from it. Then makes the release zip
# from each, one under umask 022 and one under 077, and compares the two zips the same way.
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
if ! cmp -l "$shipped" "$copy/build/x86/bin/untsal.exe" >build/reproducible/differences.txt; then
    echo "check-reproducible: the builds differ in $(wc -l <build/reproducible/differences.txt) bytes (offset, octal values: build/reproducible/differences.txt)" >&2
    exit 1
fi
echo "check-reproducible: two builds in different folders are byte-identical ($(stat -c %s "$shipped") bytes, sha256 $(sha256sum "$shipped" | cut -d' ' -f1))"

# The copy has no history of its own: both zips get this commit's time.
when=$(git log -1 --format=%ct 2>/dev/null || echo 315532800)
(umask 022 && SOURCE_DATE_EPOCH=$when tools/release.sh --out build/reproducible/release-022 >build/reproducible/release.log 2>&1) &&
    (cd "$copy" && umask 077 && SOURCE_DATE_EPOCH=$when tools/release.sh --out ../release-077 >>../release.log 2>&1) ||
    { echo "check-reproducible: making a release zip failed, see build/reproducible/release.log" >&2; exit 1; }
zip_name=$(cd build/reproducible/release-022 && echo untsal-*.zip)
if ! cmp -l "build/reproducible/release-022/$zip_name" "build/reproducible/release-077/$zip_name" >build/reproducible/differences.txt; then
    echo "check-reproducible: the release zips made under umask 022 and 077 differ in $(wc -l <build/reproducible/differences.txt) bytes (build/reproducible/differences.txt)" >&2
    exit 1
fi
echo "check-reproducible: the release zips from both builds, made under umask 022 and 077, are byte-identical (sha256 $(sha256sum "build/reproducible/release-022/$zip_name" | cut -d' ' -f1))"
rm -rf build/reproducible
