#!/usr/bin/env bash
# Runs every test: the native build, the clang sanitizer builds with a short fuzzing run, the
# release build and its packages, and the Windows builds under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --windows

jobs=${JOBS:-$(nproc)}
# clang-asan: AddressSanitizer and UndefinedBehaviorSanitizer over every native test and the
# fuzzers' seed and regression inputs; clang-tsan: ThreadSanitizer over the tests labelled threads.
for preset in native clang-asan clang-tsan; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
# Each fuzzer for a minute (VANTREL_FUZZ_SECONDS), as many at once as there are cores.
fuzz/run.sh build/clang-asan "${VANTREL_FUZZ_SECONDS:-60}" "$jobs"
# The Windows builds after the native ones: the interop test uses build/native's vantrel, and the
# win64 run registers build/win32's DLL beside its own.
for preset in win32 win64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
# The native release build twice from the commit, compared byte for byte (the Windows release
# presets are compared on demand, see HACKING.md, to keep a CI run within its time); then its .deb
# packages checked with lintian, installed, run and removed again, and the Windows .zip of the two
# test builds checked for what it must hold.
version=$(sed -n 's/^project(Vantrel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
JOBS=$jobs scripts/reproducible.sh native-release
packaging/tests/deb_install.sh build/packages "$version"
cmake --preset win64 -DVANTREL_OTHER_BUILD="$PWD/build/win32" >/dev/null
cmake --build build/win64 --target windows_zip >/dev/null
packaging/tests/zip_contents.sh "build/win64/vantrel-$version-windows.zip"
packaging/tests/zip_reproducible.sh build/win64
