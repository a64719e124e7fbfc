#!/bin/sh
# Times Encriptar of a text from a Windows client under Wine, through the registered Vantrel.dll of
# each Windows build, beside the straightforward loop over the reference transform in the same
# client process; then the native loops of the same length on the same draws for comparison.
# Needs the win32, win64 and native presets built; each build's test prefix is made afresh.
# Usage: bench/wine_encriptar.sh [characters, default 2048] [COM calls, 300] [loop calls, 20]
set -eu
cd "$(dirname "$0")/.."
length=${1:-2048}
calls=${2:-300}
loops=${3:-20}
for bits in 32 64; do
  build=build/win$bits
  ctest --test-dir "$build" -R '^wine_prefix$' >/dev/null
  if [ "$bits" = 64 ]; then wine=/usr/lib/wine/wine64; else wine=wine; fi
  WINEPREFIX=$PWD/$build/wineprefix WINEARCH=win64 WINEDEBUG=-all LC_ALL=C.UTF-8 \
    WINEDLLOVERRIDES=mscoree,mshtml= \
    "$wine" "$build/bench/windows/vantrel_encriptar_client.exe" "$length" "$calls" "$loops"
  WINEPREFIX=$PWD/$build/wineprefix wineserver -k 2>/dev/null || true
done
echo "native, same draws ($loops calls):"
build/native/bench/vantrel_bench --benchmark_filter="Encriptar_SameDraws_.*/$length/" \
  | grep SameDraws
