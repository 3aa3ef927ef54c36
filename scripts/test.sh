#!/usr/bin/env bash
# Builds both programs and runs their tests: first Quendle64 (x86-64, preset
# release) with every test, unit, pixel and end-to-end (under Xvfb), then the
# loaders of untrusted files once more under AddressSanitizer; last Quendle
# (32-bit x86, preset release32) with every test, end-to-end ones included.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --64
cmake --preset release
cmake --build --preset release
ctest --preset release -j "$(nproc)"

# The parsers of files the program reads (compiled effects, shader containers,
# images) are fed many truncated and bit-flipped inputs: run those under the
# sanitizers, where an out-of-bounds read fails the test instead of passing by luck.
cmake --preset asan
cmake --build --preset asan
ctest --preset asan -j "$(nproc)"

# The 32-bit program: 4-byte pointers and sizes, its own kernel names and
# parameter offsets (tests/abi32), and the 64-bit program's tests.
scripts/setup.sh --32
cmake --preset release32
cmake --build --preset release32
ctest --preset release32 -j "$(nproc)"
