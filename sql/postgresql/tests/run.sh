#!/usr/bin/env bash
# Runs functions.sql in a throw-away PostgreSQL cluster (pg_virtualenv), with the functions made
# from this build's module rather than an installed one.
# Usage: run.sh MODULE LIBVANTREL VECTOR_DIR PG_MAJOR
set -euo pipefail
module=$1 library=$2 vectors=$3 major=$4
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The server runs as another user (postgres when we are root): it reads copies in a folder it can
# enter, the module finding libvantrel beside it.
soname=$(objdump -p "$library" | awk '$1 == "SONAME" { print $2 }')
cp "$module" "$work/vantrel.so"
cp "$library" "$work/$soname"
sed -e "s|MODULE_PATHNAME|$work/vantrel|" -e '/^\\echo/d' "$here/../vantrel--1.0.sql" >"$work/functions.sql"
python3 "$here/vectors_sql.py" "$vectors" >"$work/vectors.sql"
chmod -R a+rX "$work"

# The empty-key checks hold once libvantrel refuses an empty key text by itself.
empty_key_refused=0
if grep -q VANTREL_CTX_ALLOW_EMPTY_KEY "$here/../../../capi/vantrel.h"; then empty_key_refused=1; fi

export LC_ALL=C.UTF-8
pg_virtualenv -t -v "$major" -o max_worker_processes=16 -o max_parallel_workers=8 -- \
  psql -X -q -o /dev/null -v ON_ERROR_STOP=1 -v empty_key_refused=$empty_key_refused \
       -f "$work/functions.sql" -f "$work/vectors.sql" -f "$here/functions.sql"
echo "sql.postgresql: all checks passed"
