#!/usr/bin/env bash
# Builds Quendle and runs every test: unit, pixel and end-to-end (under Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release
cmake --build --preset release
ctest --preset release -j "$(nproc)"
