# Runs inside wine-sandbox (see tools/demo.sh). $1 = folder for the screenshots.
set -euo pipefail
out="$1"
wine64 'T:\bin\untsal.exe' &
sleep 3
import -window root "$out/confirmation.png"
echo "demo: untsal.exe started; the removal window is not built yet, so the demo ends at the confirmation"
