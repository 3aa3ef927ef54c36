#!/usr/bin/env bash
# Builds Quendle and starts the demo.  Without a display it starts a virtual one,
# runs the demo for a few seconds and saves a screenshot in build/screenshots/.
#
#   scripts/run.sh        Quendle64, the x86-64 program (build/release)
#   scripts/run.sh --32   Quendle, the 32-bit x86 program (build/release32)
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-}" in
  "") PRESET=release PROGRAM=Quendle64 ;;
  --32) PRESET=release32 PROGRAM=Quendle ;;
  *) echo "usage: scripts/run.sh [--32]" >&2; exit 2 ;;
esac
if [ "$PRESET" = release ]; then scripts/setup.sh --64; else scripts/setup.sh; fi
cmake --preset "$PRESET"
cmake --build --preset "$PRESET"
RUN_DIR=build/$PRESET/run
if [ -n "${DISPLAY:-}" ]; then
  cd "$RUN_DIR" && exec "./$PROGRAM"
fi
exec scripts/run_headless.sh "$RUN_DIR" build/screenshots
