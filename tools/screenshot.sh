#!/usr/bin/env bash
# Pictures of the real program for the README (docs/): the demo without a display saves its
# screenshots in build/screenshots/, and the three the README shows are copied to docs/. Re-run it
# after changing anything that shows.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
tools/demo.sh --headless --out "$PWD/build/screenshots"
cp build/screenshots/1-confirmation.png docs/confirmation.png
cp build/screenshots/2-running.png docs/running.png
cp build/screenshots/3-done.png docs/window.png
echo "screenshot: docs/confirmation.png docs/running.png docs/window.png"
