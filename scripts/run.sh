#!/usr/bin/env bash
# Builds Quendle and starts the demo.  Without a display it starts a virtual one,
# runs the demo for a few seconds and saves a screenshot in build/screenshots/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release
cmake --build --preset release
RUN_DIR=build/release/run
if [ -n "${DISPLAY:-}" ]; then
  cd "$RUN_DIR" && exec ./Quendle64
fi
exec scripts/run_headless.sh "$RUN_DIR" build/screenshots
