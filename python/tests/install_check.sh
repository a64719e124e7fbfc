#!/bin/sh
# cmake --install puts the module, and its types, where the prefix's Python finds it: Debian's
# python3 for /usr and /usr/local (staged with DESTDIR, so the system is left alone), a venv made
# at the prefix, and for any other prefix the PYTHONPATH that the install names.
# Usage: install_check.sh BUILD_DIR PYTHON PYTHON_XY (python3.11)
set -eu
build=$1 python=$2 xy=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-python.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd /

works() {  # works DIR PYTHON [PYTHONPATH]: the module imports from DIR and opens what it seals
  PYTHONPATH=${3:-} "$2" -c '
import os, sys, vantrel
assert os.path.dirname(vantrel.__file__) == sys.argv[1], vantrel.__file__
assert vantrel.decrypt(vantrel.encrypt("instalado", "k"), "k") == "instalado"' "$1"
  [ -f "$1/vantrel-stubs/__init__.pyi" ] || { echo "no types in $1"; exit 1; }
}

# Debian's places, each on its python3's sys.path.
for case in /usr:lib/python3/dist-packages /usr/local:lib/$xy/dist-packages; do
  prefix=${case%%:*} dir=$prefix/${case#*:}
  DESTDIR="$work/stage" cmake --install "$build" --component python --prefix "$prefix" >/dev/null
  "$python" -c 'import sys; assert sys.argv[1] in sys.path, sys.path' "$dir"
  works "$work/stage$dir" "$python" "$work/stage$dir"
done

# A venv at the prefix finds it with nothing set; so does a type checker run for that venv.
"$python" -m venv --without-pip "$work/venv"
cmake --install "$build" --component python --prefix "$work/venv" >/dev/null
works "$work/venv/lib/$xy/site-packages" "$work/venv/bin/python3"
if "$python" -c 'import mypy' 2>/dev/null; then
  printf 'import vantrel\nplain: str = vantrel.decrypt(vantrel.encrypt("x", "k"), "k")\n' \
    >"$work/typed.py"
  (cd "$work" && "$python" -m mypy --strict --no-incremental --python-executable \
    "$work/venv/bin/python3" typed.py >/dev/null) || { echo "mypy did not find the types"; exit 1; }
fi

# Any other prefix: the install says which PYTHONPATH to give, and that one works.
said=$(cmake --install "$build" --component python --prefix "$work/opt")
path=$(printf '%s\n' "$said" | sed -n 's/.*run it with PYTHONPATH=//p')
[ "$path" = "$work/opt/lib/$xy/site-packages" ] || { echo "install said: $said"; exit 1; }
works "$path" "$python" "$path"
echo "installed module works under /usr, /usr/local, a venv and $work/opt"
