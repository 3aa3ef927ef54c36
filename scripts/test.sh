#!/usr/bin/env bash
# Builds both programs and runs their tests: first Quendle64 (x86-64, preset
# release) with every test, unit, pixel and end-to-end (under Xvfb); then
# Quendle (32-bit x86, preset release32) with every test but the end-to-end
# ones, which the 64-bit run has covered (see CMakePresets.json).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --64
cmake --preset release
cmake --build --preset release
ctest --preset release -j "$(nproc)"

scripts/setup.sh --32
cmake --preset release32
cmake --build --preset release32
ctest --preset release32 -j "$(nproc)"
