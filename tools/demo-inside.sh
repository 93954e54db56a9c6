# Runs inside wine-sandbox (see tools/demo.sh). $1 = display or headless, $2 = folder for results.
set -euo pipefail
mode="$1"
out="$2"
title='테살로 제거'
done_text='테살로 제거가 정상적으로 완료되었습니다'
driver='T:\bin\windriver.exe'

# Wine's own services, started by the first program, inherit its output: a pipe from a Wine program
# would stay open. Output goes to a file first.
run() {
    local rc=0
    wine64 "$@" >"$TMPDIR/run.out" 2>&1 || rc=$?
    iconv -f CP949 -t UTF-8 -c <"$TMPDIR/run.out"
    return "$rc"
}

inventory() { # $1 = when
    echo
    echo "=== Inventory $1 the removal ==="
    run 'T:\bin\inventory.exe' | tee "$out/inventory-$1.txt"
}

# A picture of one window: $1 = file, then the window's class and title.
shoot() {
    local place
    place=$(run "$driver" rect "$2" "$3" | tr -d '\r')
    import -window root -crop "$place" +repage "$out/$1"
    echo "demo: saved $out/$1"
}

echo "demo: installing the product into a scratch prefix"
run 'T:\bin\plant-product.exe'
inventory before

if [ "$mode" = display ]; then
    echo
    echo "demo: starting untsal.exe in a Wine desktop window; answer its question, then close it"
    wine64 explorer /desktop=untsal,800x600 'T:\bin\untsal.exe' >"$TMPDIR/untsal.out" 2>&1 || true
else
    echo
    echo "demo: starting untsal.exe; no display here, so the question is answered Yes for you"
    wine64 'T:\bin\untsal.exe' >"$TMPDIR/untsal.out" 2>&1 &
    run "$driver" wait '#32770' '확인' >/dev/null
    sleep 1 # let the box paint
    shoot 1-confirmation.png '#32770' '확인'
    run "$driver" press '확인' 6 >/dev/null
    # The window paints while the folders are emptied; asking the browsers to close then holds it
    # for half a second: caught at work.
    run "$driver" waittext TfrmRemTsal "$title" '인터넷창을 모두 닫습니다.' >/dev/null
    shoot 2-running.png TfrmRemTsal "$title"
    run "$driver" waittext TfrmRemTsal "$title" "$done_text" 60000 >/dev/null
    sleep 1
    shoot 3-done.png TfrmRemTsal "$title"
    run "$driver" close TfrmRemTsal "$title" >/dev/null
    wait
fi

inventory after
if grep -q '^  present' <(sed -n '/^Traces/,/^Neighbours/p' "$out/inventory-after.txt") ||
    grep -q '^  absent' <(sed -n '/^Neighbours/,$p' "$out/inventory-after.txt"); then
    echo "demo: the removal left traces, or took a neighbour (see above)"
else
    echo "demo: every trace of the product is gone; every neighbour is still there"
fi
echo "demo: results in $out"
