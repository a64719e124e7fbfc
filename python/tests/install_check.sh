#!/bin/sh
# cmake --install puts the module where Debian's python3 finds it under the prefix, and it works
# from there. Usage: install_check.sh BUILD_DIR PYTHON MODULE_DIR (relative to the prefix)
set -eu
build=$1 python=$2 dir=$3
prefix=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-python.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --component python --prefix "$prefix" >/dev/null
cd /
PYTHONPATH="$prefix/$dir" "$python" -c '
import sys, vantrel
assert vantrel.__file__.startswith(sys.argv[1]), vantrel.__file__
assert vantrel.decrypt(vantrel.encrypt("instalado", "k"), "k") == "instalado"
print("installed module works:", vantrel.__file__)' "$prefix"
