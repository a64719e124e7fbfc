#!/usr/bin/env bash
# Runs functions.sql in a throw-away PostgreSQL cluster with the functions of this build.
# Usage: run.sh MODULE LIBVANTREL VECTOR_DIR PG_MAJOR
set -euo pipefail
module=$1 library=$2 vectors=$3 major=$4
here=$(cd "$(dirname "$0")" && pwd)

vectors_sql=$(mktemp)
trap 'rm -f "$vectors_sql"' EXIT
python3 "$here/vectors_sql.py" "$vectors" >"$vectors_sql"
chmod a+r "$vectors_sql"

export VANTREL_PG_OPTIONS="-o max_worker_processes=16 -o max_parallel_workers=8"
# shellcheck disable=SC2016
bash "$here/with_cluster.sh" "$module" "$library" "$major" sh -c '
  psql -X -q -o /dev/null -v ON_ERROR_STOP=1 -v functions="$VANTREL_FUNCTIONS" -f "$VANTREL_FUNCTIONS" -f "$1" -f "$2"' sh "$vectors_sql" "$here/functions.sql"
echo "sql.postgresql: all checks passed"
