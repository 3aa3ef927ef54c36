#!/usr/bin/env bash
# Builds Quendle and runs every test: unit, pixel and end-to-end (under Xvfb),
# then the loaders of untrusted files once more under AddressSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release
cmake --build --preset release
ctest --preset release -j "$(nproc)"

# The parsers of files the program reads (compiled effects, shader containers,
# images) are fed many truncated and bit-flipped inputs: run those under the
# sanitizers, where an out-of-bounds read fails the test instead of passing by luck.
cmake --preset asan
cmake --build --preset asan
ctest --preset asan -j "$(nproc)"
