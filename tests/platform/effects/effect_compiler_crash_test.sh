#!/usr/bin/env bash
# The effect compiler on effects whose HLSL (one line; the technique is blanked
# out of what the front end sees) the front end crashes on: an error
# that names the file and says the compiler failed, exit code 1 (not a crash),
# and no compiled effect written.
#
#   effect_compiler_crash_test.sh <effect_compiler>
set -uo pipefail
compiler=$1
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
failures=0

for source in 'in' 'float V;float4 V' 'struct P{};float P'; do
  cat > "$folder/broken.fx" <<FX
technique11 T { pass P0 { SetVertexShader(CompileShader(vs_4_0, VS())); } }
$source
FX
  rm -f "$folder/broken.fxo"
  code=0
  "$compiler" "$folder/broken.fx" "$folder/broken.fxo" 2> "$folder/errors" || code=$?
  if [ "$code" != 1 ]; then
    echo "FAIL: '$source': exit code $code, expected 1"; failures=$((failures + 1))
  elif ! grep -q "^$folder/broken.fx: error: the HLSL compiler failed on this source" "$folder/errors"; then
    echo "FAIL: '$source': no error saying the compiler failed:"; cat "$folder/errors"; failures=$((failures + 1))
  elif [ -e "$folder/broken.fxo" ]; then
    echo "FAIL: '$source': a compiled effect was written"; failures=$((failures + 1))
  else
    echo "ok: '$source': $(head -1 "$folder/errors")"
  fi
done
exit $((failures > 0))
