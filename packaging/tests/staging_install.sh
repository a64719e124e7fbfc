#!/usr/bin/env bash
# Installs a build tree into a staging directory (DESTDIR), checks what lands where, and builds
# and runs a consumer program against the staged library twice: with find_package(Vantrel) and
# with pkg-config. Usage: staging_install.sh BUILD_DIR VERSION
set -euo pipefail
build=$1 version=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-stage.XXXXXX")
trap 'rm -rf "$work"' EXIT
stage=$work/stage

DESTDIR=$stage cmake --install "$build" >/dev/null
prefix=$stage$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
major=${version%%.*}

fail=0
expect() { [ -e "$prefix/$1" ] || { echo "missing: $1"; fail=1; }; }
for f in bin/vantrel include/vantrel.h "$libdir/libvantrel.so.$version" \
         "$libdir/pkgconfig/vantrel.pc" "$libdir/cmake/Vantrel/VantrelConfig.cmake" \
         "$libdir/cmake/Vantrel/VantrelConfigVersion.cmake" \
         "$libdir/cmake/Vantrel/VantrelTargets.cmake" \
         share/doc/vantrel/README.md share/doc/vantrel/CHANGELOG.md share/doc/vantrel/LICENSE \
         share/doc/vantrel/docs/windows.md share/doc/vantrel/docs/tool.md \
         share/bash-completion/completions/vantrel; do
  expect "$f"
done
ls "$prefix"/share/man/man1/vantrel.1* >/dev/null 2>&1 || { echo "missing: the man page vantrel(1)"; fail=1; }
[ "$(readlink "$prefix/$libdir/libvantrel.so.$major")" = "libvantrel.so.$version" ] ||
  { echo "libvantrel.so.$major does not name libvantrel.so.$version"; fail=1; }
[ "$(readlink "$prefix/$libdir/libvantrel.so")" = "libvantrel.so.$major" ] ||
  { echo "the link name libvantrel.so does not name libvantrel.so.$major"; fail=1; }
# The database extensions: SQLite's with the library, PostgreSQL's in the server's own directories
# (pg_config's), wherever the prefix is.
outside="^\.${prefix#"$stage"}/"
[ ! -f "$build/sql/sqlite/vantrel.so" ] || expect "$libdir/sqlite3/vantrel.so"
if [ -f "$build/sql/postgresql/vantrel.so" ]; then
  pkglibdir=$(pg_config --pkglibdir) sharedir=$(pg_config --sharedir)
  for f in "$pkglibdir/vantrel.so" "$sharedir/extension/vantrel.control" \
           "$sharedir/extension/vantrel--1.0.sql"; do
    [ -f "$stage$f" ] || { echo "missing: $f"; fail=1; }
  done
  outside+="|^\.$pkglibdir/vantrel\.so\$|^\.$sharedir/extension/vantrel"
fi
# Nothing of the build's own: no static libraries, test programs or files outside the prefix.
stray=$(cd "$stage" && find . \( -type f -o -type l \) | grep -vE "$outside" || true)
stray+=$(cd "$prefix" && find . -name '*.a' -o -name '*_tests' -o -name '*bench*')
[ -z "$stray" ] || { echo "installed but not meant to be:"; echo "$stray"; fail=1; }

# The changelog's newest release is the version the build carries.
newest=$(grep -m1 '^## ' "$prefix/share/doc/vantrel/CHANGELOG.md" | cut -d' ' -f2)
[ "$newest" = "$version" ] || { echo "CHANGELOG.md's newest release is '$newest', not $version"; fail=1; }

lib=$prefix/$libdir/libvantrel.so.$version
soname=$(objdump -p "$lib" | awk '$1 == "SONAME" { print $2 }')
[ "$soname" = "libvantrel.so.$major" ] || { echo "SONAME is '$soname'"; fail=1; }
others=$(nm -D --defined-only "$lib" | awk '$2 != "A" && $3 !~ /^vantrel_/ { print $3 }')
[ -z "$others" ] || { echo "exports beyond vantrel_*:"; echo "$others"; fail=1; }

[ "$(LD_LIBRARY_PATH=$prefix/$libdir "$prefix/bin/vantrel" --version | cut -d' ' -f1-2)" = \
  "vantrel $version" ] || { echo "the staged tool does not print version $version"; fail=1; }

export LD_LIBRARY_PATH=$prefix/$libdir
cmake -S "$here/consumer" -B "$work/by-cmake" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/by-cmake" >/dev/null
[ "$("$work/by-cmake/consumer")" = "libvantrel $version" ] || { echo "find_package consumer failed"; fail=1; }

export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
[ "$(pkg-config --modversion vantrel)" = "$version" ] || { echo "pkg-config version differs"; fail=1; }
# shellcheck disable=SC2046
cc -o "$work/by-pkg-config" "$here/consumer/consumer.c" $(pkg-config --cflags --libs vantrel)
[ "$("$work/by-pkg-config")" = "libvantrel $version" ] || { echo "pkg-config consumer failed"; fail=1; }

[ $fail -eq 0 ] && echo "staged install of $version: all checks passed"
exit $fail
