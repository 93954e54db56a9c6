#!/usr/bin/env bash
# Inside the sandbox (tools/wine-sandbox --script): runs the bundles runner-test.sh made with Wine's
# cmd and checks what the runner wrote. $1 = the folder of the bundles (on drive T:).
set -uo pipefail
work=$1
rel=${work#"$UNTSAL_DRIVE"/}
bundle() { printf 'T:\\%s\\%s\\tests\\run-tests.cmd' "${rel//\//\\}" "$1"; }
failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

# run-tests.cmd ARGS... ; sets rc, prints the summary
run() {
    local out=$1
    shift
    rc=0
    "$UNTSAL_WINE" cmd /c "$@" "C:\\$out" >"$out.console" 2>&1 </dev/null || rc=$?
    echo "--- run-tests.cmd $* (exit code $rc), summary.txt:"
    iconv -f CP949 -t UTF-8 -c "$WINEPREFIX/drive_c/$out/summary.txt" 2>/dev/null || echo "(no summary.txt)"
}
summary() { cat "$WINEPREFIX/drive_c/$1/summary.txt" 2>/dev/null | tr -d '\r'; }

# The whole 64-bit set: every program named is in the bundle and starts.
run check "$(bundle full)" /check
[ "$rc" = 0 ] || fail "/check ended with $rc"
# Every test program the build made is named (but the sandbox's own checks).
for exe in "$UNTSAL_DRIVE"/bin/*_tests.exe; do
    name=${exe##*/}
    [ "$name" = harness_tests.exe ] && continue
    grep -qF "x64|$name|" "$work/full/tests/programs.txt" || fail "$name is not in the runner's list"
done
while IFS='|' read -r set program _; do
    summary check | grep -qxF "$set\\$program: starts" || fail "$set\\$program did not start"
done < <(tr -d '\r' <"$work/full/tests/programs.txt")
summary check | grep -q "untsal_failing_tests" && fail "the program built to fail is in the build's list"

# The short list with the program built to fail.
run failing "$(bundle failing)"
[ "$rc" != 0 ] || fail "the runner ended with 0 although a test failed"
for name in platform_tests app_tests untsal_failing_tests; do
    xml="$WINEPREFIX/drive_c/failing/x64-$name.xml"
    grep -q '<testsuites' "$xml" 2>/dev/null || fail "no JUnit XML for $name"
done
grep -q 'failures="1"' "$WINEPREFIX/drive_c/failing/x64-untsal_failing_tests.xml" 2>/dev/null ||
    fail "the failing program's XML does not count its failure"
summary failing | grep -qx 'elevated: yes' || fail "the runner did not find itself elevated"
summary failing | grep -qxF 'x64\platform_tests.exe: passed' || fail "platform_tests not reported as passed"
summary failing | grep -qxF 'x64\app_tests.exe: passed' || fail "app_tests not reported as passed"
summary failing | grep -qxF 'x64\untsal_failing_tests.exe: FAILED, exit code 1' || fail "the failing program not reported"
summary failing | grep -q 'BuiltToFail.ThisOneFails' || fail "the failing test is not named"
summary failing | grep -q 'ThisOnePasses' && fail "a passing test is named as failed"
summary failing | grep -qx 'FAILED: 1 of 3 programs' || fail "no count of the failed programs"

# The same without it: every program passes, and the runner ends with 0.
run passing "$(bundle passing)"
[ "$rc" = 0 ] || fail "the runner ended with $rc although every test passed"
summary passing | grep -qx 'all 2 programs passed' || fail "no line saying all passed"

if [ "$failures" != 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "the runner passed every check"
