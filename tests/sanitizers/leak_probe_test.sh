#!/usr/bin/env bash
# The leak suppressions on a real display (Xvfb), under LeakSanitizer:
#   clean  SDL's video started and ended leaves only suppressed leaks: exit code 0;
#   leak   a block lost in our code is still reported and fails the run.
#
#   leak_probe_test.sh <leak_probe> <clean|leak>
set -uo pipefail
probe=$1 mode=$2
here=$(cd "$(dirname "$0")/../e2e" && pwd)
source "$here/xvfb.sh"
start_xvfb 640x480x24 || exit $?
[ -n "${LSAN_OPTIONS:-}" ] && [[ $LSAN_OPTIONS == *suppressions=* ]] || { echo "FAIL: LSAN_OPTIONS names no suppressions"; exit 1; }

out=$(mktemp)
trap 'stop_xvfb; rm -f "$out"' EXIT
code=0
"$probe" "$mode" >"$out" 2>&1 || code=$?
case $mode in
  clean)
    [ "$code" = 0 ] || { echo "FAIL: exit code $code"; cat "$out"; exit 1; }
    echo "PASS: SDL's video started and ended, no leak reported" ;;
  leak)
    [ "$code" != 0 ] || { echo "FAIL: our leak passed"; cat "$out"; exit 1; }
    grep -q "Direct leak of 24 byte(s)" "$out" && grep -q "leakAProbeBlock" "$out" ||
      { echo "FAIL: no report of our leak"; cat "$out"; exit 1; }
    ! grep -q "libdbus" "$out" || { echo "FAIL: a suppressed leak was reported"; cat "$out"; exit 1; }
    echo "PASS: our leak reported (exit code $code), nothing of libdbus" ;;
  *) echo "unknown mode $mode"; exit 2 ;;
esac
