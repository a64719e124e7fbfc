#!/usr/bin/env bash
# Checks the .deb packages with lintian (no error or warning may remain), installs them, runs the
# installed tool (--version, a round trip), builds a consumer of the installed library through
# pkg-config and find_package with no paths given, loads the installed database extensions
# (CREATE EXTENSION in a throw-away PostgreSQL cluster, .load in sqlite3), imports and uses the
# installed Python module (and a type checker finds its types, when mypy is there), and removes the
# packages again, checking that nothing of theirs is left. Needs root or sudo. Usage: deb_install.sh DIR_WITH_THE_DEBS VERSION
set -euo pipefail
# A step that fails says which, though its own output went to /dev/null.
trap 'echo "deb_install.sh: the command at line $LINENO failed" >&2' ERR
dir=$1 version=$2
here=$(cd "$(dirname "$0")" && pwd)
debs=("$dir/vantrel_${version}_"*.deb "$dir/libvantrel1_${version}_"*.deb
      "$dir/libvantrel-dev_${version}_"*.deb "$dir/postgresql-15-vantrel_${version}_"*.deb
      "$dir/python3-vantrel_${version}_"*.deb)
for d in "${debs[@]}"; do [ -f "$d" ] || { echo "no package $d"; exit 1; }; done
# The packages are installed for the whole machine: two runs on it (a soak beside a CI run) take
# turns over the whole install, check and removal, not only over each dpkg call.
exec 8>/tmp/vantrel-deb-install.lock
flock 8
work=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-deb.XXXXXX")
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
# Shared machines serialise their package changes through one lock, and apt waits for dpkg's own
# (held by any other apt or dpkg on the machine) where dpkg alone would fail at once.
apt_locked() {
  flock /tmp/apt.lock $sudo env DEBIAN_FRONTEND=noninteractive \
    apt-get -y -q -o DPkg::Lock::Timeout=600 "$@"
}
ours=(vantrel libvantrel-dev postgresql-15-vantrel python3-vantrel libvantrel1)
# apt refuses to purge a package it has never seen, so only those dpkg knows of are named.
purge_ours() {
  local known=()
  for p in "${ours[@]}"; do
    dpkg-query -W "$p" >/dev/null 2>&1 && known+=("$p")
  done
  [ ${#known[@]} -eq 0 ] || apt_locked purge "${known[@]}"
}
cleanup() {
  purge_ours >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# lintian warns against running as root; the check is the same either way.
lintian_status=0
report=$(lintian --fail-on error,warning "${debs[@]}" 2>&1) || lintian_status=$?
grep -v 'running with root privileges' <<<"$report" || true
[ $lintian_status -eq 0 ] || { echo "lintian found errors or warnings"; exit 1; }

# The release build is also the minimal one: the programs need the C and C++ runtimes, ICU and
# Nettle, and nothing of the test and benchmark tools (Crypto++ among them).
for d in "${debs[@]:0:2}"; do
  extra=$(dpkg-deb -f "$d" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//' |
          grep -vxE 'libc6|libgcc-s1|libstdc\+\+6|libicu[0-9]+|libnettle[0-9]+' || true)
  [ -z "$extra" ] || { echo "$(basename "$d") depends on more than it should: $extra"; exit 1; }
done

packages=(vantrel libvantrel1 libvantrel-dev postgresql-15-vantrel python3-vantrel)
for p in "${packages[@]}"; do
  ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" ||
    { echo "$p is installed already; remove it before this test"; exit 1; }
done
debs_here=()
for d in "${debs[@]}"; do debs_here+=("$(realpath "$d")"); done
apt_locked install --no-install-recommends "${debs_here[@]}" >/dev/null

fail=0
line=$(/usr/bin/vantrel --version)
case "$line" in
  "vantrel $version"*) ;;
  *) echo "installed vantrel --version says '$line'"; fail=1 ;;
esac
text='Año nuevo, € and all'
cipher=$(printf '%s' "$text" | /usr/bin/vantrel encrypt --pass pass:installed)
back=$(printf '%s' "$cipher" | /usr/bin/vantrel decrypt --pass pass:installed)
[ "$back" = "$text" ] || { echo "round trip through the installed tool gave '$back'"; fail=1; }

cmake -S "$here/consumer" -B "$work/by-cmake" >/dev/null && cmake --build "$work/by-cmake" >/dev/null
[ "$("$work/by-cmake/consumer")" = "libvantrel $version" ] || { echo "find_package consumer failed"; fail=1; }
# shellcheck disable=SC2046
cc -o "$work/by-pkg-config" "$here/consumer/consumer.c" $(pkg-config --cflags --libs vantrel)
[ "$("$work/by-pkg-config")" = "libvantrel $version" ] || { echo "pkg-config consumer failed"; fail=1; }

# The extensions as a user loads them, by name from the server's and the library's directories.
sql="CREATE EXTENSION vantrel; SELECT vantrel_decrypt(vantrel_encrypt('Año €', 'k-1'), 'k-1');"
# On a port no other server holds, as sql/postgresql/tests/with_cluster.sh does.
PGPORT=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
(cd "$work" && PGPORT=$PGPORT LC_ALL=C.UTF-8 pg_virtualenv -t -v 15 psql -X -q -At -o "$work/psql.out" -c "$sql") \
  >"$work/cluster.log" 2>&1 || cat "$work/cluster.log"
back=$(cat "$work/psql.out" 2>/dev/null || true)
[ "$back" = "Año €" ] || { echo "CREATE EXTENSION vantrel in a cluster gave '$back'"; fail=1; }
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
back=$(sqlite3 :memory: ".load /usr/lib/$multiarch/sqlite3/vantrel" \
               "SELECT vantrel_decrypt(vantrel_encrypt('Año €', 'k-1'), 'k-1');" 2>&1)
[ "$back" = "Año €" ] || { echo "the installed SQLite extension gave '$back'"; fail=1; }

# The Python module from Debian's python3 with nothing set, out of its dist-packages, streaming a
# CSV file; and its types as a type checker finds them there.
cat >"$work/use.py" <<'EOF'
import io
import vantrel
assert vantrel.__file__.startswith("/usr/lib/python3/dist-packages/"), vantrel.__file__
cipher = vantrel.encrypt("Año €", "k-1")
out = io.BytesIO()
field = '"' + cipher.replace('"', '""') + '"'
summary = vantrel.decrypt_csv(io.BytesIO(f"x\n{field}\n".encode()), out, "x", "k-1", format="text")
assert out.getvalue().decode() == "x\nAño €\n", out.getvalue()
assert summary["columns"][0]["opened"] == [1]
print(vantrel.__version__)
EOF
back=$(cd "$work" && env -u PYTHONPATH /usr/bin/python3 use.py 2>&1) || true
[ "$back" = "$version" ] || { echo "the installed Python module gave '$back'"; fail=1; }
if /usr/bin/python3 -c 'import mypy' 2>/dev/null; then
  (cd "$work" && env -u PYTHONPATH -u MYPYPATH /usr/bin/python3 -m mypy --strict --no-incremental \
     use.py >"$work/mypy.out" 2>&1) ||
    { cat "$work/mypy.out"; echo "mypy did not pass on the installed types"; fail=1; }
fi

files=$(dpkg-query -L "${packages[@]}" | sort -u)
purge_ours >/dev/null
left=""
while IFS= read -r f; do
  [ -n "$f" ] && [ -f "$f" -o -L "$f" ] && left+="$f"$'\n'
done <<<"$files"
[ -z "$left" ] || { echo "left behind after removal:"; printf '%s' "$left"; fail=1; }

[ $fail -eq 0 ] && echo "packages $version: lintian clean, installed, run and removed"
exit $fail
