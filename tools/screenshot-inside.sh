# Runs inside wine-sandbox (see tools/screenshot.sh). $1 = folder for the pictures.
set -euo pipefail
out="$1"
title='테살로 제거'

# The screen is black but for the program's windows: trimming the black leaves them.
shoot() {
    sleep 1 # let the windows paint
    import -window root "$out/screen.png"
    convert "$out/screen.png" -trim +repage -bordercolor black -border 16 "$out/$1"
    rm -f "$out/screen.png"
}

wine64 'T:\bin\untsal.exe' &
program=$!
wine64 'T:\bin\windriver.exe' wait '#32770' '확인'
shoot confirmation.png
wine64 'T:\bin\windriver.exe' press '확인' 6 >/dev/null
wine64 'T:\bin\windriver.exe' wait TfrmRemTsal "$title"
shoot window.png
wine64 'T:\bin\windriver.exe' close TfrmRemTsal "$title"
wait "$program"
