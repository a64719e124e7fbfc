#!/usr/bin/env bash
# The Windows .zip is the same bytes however its files were staged: packs the build's staged
# install a second time from another path, with other file times and modes, and compares the two
# archives byte for byte. Usage: zip_reproducible.sh BUILD_DIR   (after its target windows_zip)
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
zip=$(find "$build" -maxdepth 1 -name 'vantrel-*-windows.zip' | head -n 1)
[ -n "$zip" ] || { echo "no .zip in $build: build its target windows_zip first"; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-zip2.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/other/path"
cp -r "$build/packaging/windows-stage" "$work/other/path/stage"
find "$work/other/path/stage" -exec touch -d '2001-02-03 04:05:06' {} +
find "$work/other/path/stage" -type f -exec chmod 600 {} +
source_dir=$(cd "$here/../.." && pwd)
python3 "$here/../tools/windows_zip.py" "$work/other/path/stage" "$(basename "$zip" .zip)" \
  "$work/again.zip" "$source_dir"
if cmp "$zip" "$work/again.zip"; then
  echo "$(basename "$zip"): the same $(stat -c %s "$zip") bytes when packed again"
else
  echo "$(basename "$zip") differs when packed again"
  exit 1
fi
