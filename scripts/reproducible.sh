#!/usr/bin/env bash
# Builds each release preset twice from the commit checked out (HEAD), in two fresh clones at
# different paths, and compares the results byte for byte: every installed file and every package
# CPack makes. Differences are listed and fail the run. The packages of the first build are kept in
# build/packages/. Usage: scripts/reproducible.sh [PRESET...] (default: every *-release preset).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
if [ $# -gt 0 ]; then
  presets=("$@")
else
  mapfile -t presets < <(python3 -c 'import json
for p in json.load(open("CMakePresets.json"))["configurePresets"]:
    if p["name"].endswith("-release"): print(p["name"])')
fi
jobs=${JOBS:-$(nproc)}
commit=$(git rev-parse HEAD)
# Whatever would carry the build's time carries the commit's instead.
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct "$commit")
export SOURCE_DATE_EPOCH
work=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-repro.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Uncommitted changes are not part of the commit: say so rather than compare something else.
git diff --quiet HEAD -- || echo "reproducible.sh: building commit ${commit:0:12}; uncommitted changes are left out"

for side in a b; do
  # Different depths, so a path that leaks into an output shows as a difference.
  dir=$work/$side/$( [ $side = a ] && echo src || echo deeper/src)
  git clone -q --no-checkout "$root" "$dir"
  git -C "$dir" -c advice.detachedHead=false checkout -q "$commit"
done

status=0
mkdir -p build/packages
for preset in "${presets[@]}"; do
  for side in a b; do
    src=$(find "$work/$side" -maxdepth 2 -name src -type d)
    out=$work/out-$side/$preset
    mkdir -p "$out/stage" "$out/packages"
    cmake -S "$src" --preset "$preset" >/dev/null
    cmake --build "$src/build/$preset" -j "$jobs" >/dev/null
    DESTDIR=$out/stage cmake --install "$src/build/$preset" >/dev/null
    if [ -f "$src/build/$preset/CPackConfig.cmake" ]; then
      (cd "$src/build/$preset" && cpack -B "$out/packages" >/dev/null)
      rm -rf "$out/packages/_CPack_Packages"
    fi
    # The Windows presets make their .zip with a target of its own (their .msi, which wixl gives a
    # package code of its own each time, is left out).
    if cmake --build "$src/build/$preset" --target help 2>/dev/null | grep -qw windows_zip; then
      cmake --build "$src/build/$preset" --target windows_zip >/dev/null
      cp "$src/build/$preset"/*.zip "$out/packages/"
    fi
  done
  a=$work/out-a/$preset b=$work/out-b/$preset
  if diff -r --no-dereference "$a" "$b" >"$work/diff" 2>&1; then
    echo "$preset: reproducible ($(find "$a" -type f | wc -l) files compared)"
  else
    echo "$preset: NOT reproducible:"
    sed "s|$work/||g" "$work/diff"
    status=1
  fi
  cp -f "$a"/packages/* build/packages/ 2>/dev/null || true
done
# The DLL sizes that HACKING.md states, held to the release builds when both were made.
# A preset that was not built has no stage: find fails there, which is no failure of the run.
dll32=$(find "$work/out-a/win32-release/stage" -path '*/win32/Vantrel.dll' 2>/dev/null | head -n 1 || true)
dll64=$(find "$work/out-a/win64-release/stage" -path '*/win64/Vantrel.dll' 2>/dev/null | head -n 1 || true)
if [ -n "$dll32" ] && [ -n "$dll64" ]; then
  scripts/dll_sizes.sh --check "$dll32" "$dll64" || status=1
fi
exit $status
