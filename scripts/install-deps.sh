#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12; does nothing when all is there.
set -euo pipefail

# dpkg-dev, file and lintian: the .deb packages, their dependencies and their check. clang, its
# sanitizer and libFuzzer runtimes and llvm's symbolizer: the clang-asan and clang-tsan presets.
# groff-base and bash-completion: the checks of the tool's man page and completion. PostgreSQL 15
# (its server headers, and pg_virtualenv for a throw-away cluster) and SQLite: the database
# functions. python3-matplotlib: the performance document's plots (bench/plots.py). python3-mypy:
# the check that a type checker reads the Python module's types. mdbtools: the Access file of the
# migration guide's test.
native=(cmake g++ make libgtest-dev libgmock-dev libbenchmark-dev nettle-dev libcrypto++-dev pkg-config python3 libicu-dev dpkg-dev file lintian
        groff-base bash-completion python3-matplotlib
        pybind11-dev python3-dev python3-pytest python3-dask python3-distributed python3-mypy
        clang libclang-rt-14-dev llvm
        postgresql-server-dev-15 postgresql-15 postgresql-common libsqlite3-dev sqlite3 mdbtools)
# wixl: the Windows Installer packages.
windows=(g++-mingw-w64-i686 g++-mingw-w64-x86-64 mingw-w64-tools libwine-dev wine wine64 wine32:i386
         wixl)

# stress-ng: the load of the soak run (scripts/soak.sh).
soak=(stress-ng)

want=("${native[@]}")
for option in "$@"; do
  case "$option" in
    --windows) want+=("${windows[@]}") ;;
    --soak) want+=("${soak[@]}") ;;
  esac
done

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if printf '%s\n' "${missing[@]}" | grep -q ':i386$'; then
  dpkg --print-foreign-architectures | grep -qx i386 || $sudo dpkg --add-architecture i386
fi
# Another apt or dpkg on the machine holds dpkg's lock for a while: wait for it, not fail.
$sudo apt-get update -q -o DPkg::Lock::Timeout=600
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends \
  -o DPkg::Lock::Timeout=600 "${missing[@]}"
