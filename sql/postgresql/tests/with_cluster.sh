#!/usr/bin/env bash
# Runs COMMAND in a throw-away PostgreSQL cluster (pg_virtualenv: PGHOST, PGPORT, PGUSER and
# PGPASSWORD set), with VANTREL_FUNCTIONS naming an SQL file that makes the functions from this
# build's module rather than an installed one. Extra server settings: VANTREL_PG_OPTIONS, as
# "-o name=value ...". Usage: with_cluster.sh MODULE LIBVANTREL PG_MAJOR COMMAND...
set -euo pipefail
module=$1 library=$2 major=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The server runs as another user (postgres when we are root): it reads copies in a folder it can
# enter, the module finding libvantrel beside it.
soname=$(objdump -p "$library" | awk '$1 == "SONAME" { print $2 }')
cp "$module" "$work/vantrel.so"
cp "$library" "$work/$soname"
sed -e "s|MODULE_PATHNAME|$work/vantrel|" -e '/^\\echo/d' "$here/../vantrel--1.0.sql" \
  >"$work/functions.sql"
chmod -R a+rX "$work"
export VANTREL_FUNCTIONS=$work/functions.sql

export LC_ALL=C.UTF-8
# A port no other server on this machine holds (pg_virtualenv would take 5432 whenever its own
# clusters leave it free); its socket goes to the shared /var/run/postgresql when we are root.
PGPORT=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
export PGPORT
# shellcheck disable=SC2086
pg_virtualenv -t -v "$major" ${VANTREL_PG_OPTIONS:-} -- "$@"
