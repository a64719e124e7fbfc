#!/usr/bin/env bash
# The database functions' throughput: SELECT count(vantrel_decrypt(c, k)) FROM t over a table of
# cipher texts of 104 characters (plain texts of 88, the nearest sealing at or above 100
# characters), in PostgreSQL on one backend and with a parallel plan of 8 workers, and in SQLite.
# Beside each, the same count without the function, the cost of the scan itself. Each figure is
# the best of a few runs over a table already in memory. Never part of scripts/test.sh; the
# 8-worker figure wants a quiet machine with 8 free cores.
#
# Usage: bench/sql_throughput.sh [rows, default 1000000] [runs, default 3]
# Writes the table to build/bench/sql_throughput.md (and prints it). Takes about two minutes here,
# most of it sealing the rows.
set -euo pipefail
cd "$(dirname "$0")/.."
rows=${1:-1000000}
runs=${2:-3}

cmake --preset native >/dev/null
cmake --build --preset native -j 4 --target vantrel_postgresql vantrel_sqlite >/dev/null
build=$PWD/build/native
out=$PWD/build/bench
mkdir -p "$out"
major=$(pg_config --version | sed 's/[^0-9]*\([0-9]*\).*/\1/')

# The best time of $runs runs of a query in psql, in seconds; PGOPTIONS holds the plan's settings.
cat >"$out/sql_best.sh" <<'SCRIPT'
best=""
for _ in $(seq "$1"); do
  ms=$(PGOPTIONS=$2 psql -X -q -At -c '\timing on' -c "$3" | sed -n 's/^Time: \([0-9.]*\) ms.*/\1/p')
  best=$(awk -v a="$ms" -v b="${best:-$ms}" 'BEGIN { print (a < b ? a : b) }')
done
awk -v ms="$best" 'BEGIN { printf "%.3f\n", ms / 1000 }'
SCRIPT
chmod a+rx "$out/sql_best.sh"

# JIT off: its compilation would count against the function; the table fits the buffers.
export VANTREL_PG_OPTIONS="-o max_worker_processes=16 -o max_parallel_workers=8 -o jit=off
  -o shared_buffers=512MB"
# shellcheck disable=SC2016
bash sql/postgresql/tests/with_cluster.sh "$build/sql/postgresql/vantrel.so" \
  "$(readlink -f "$build/capi/libvantrel.so")" "$major" bash -c '
  set -euo pipefail
  rows=$1 runs=$2 best=$3 result=$4
  psql -X -q -v ON_ERROR_STOP=1 -f "$VANTREL_FUNCTIONS" >/dev/null
  psql -X -q -v ON_ERROR_STOP=1 >/dev/null <<SQL
CREATE TABLE t AS
  SELECT vantrel_encrypt(rpad(repeat(md5(i::text), 3), 88, md5(i::text)), '\''bench key text'\'') AS c
  FROM generate_series(1, $rows) i;
-- The cipher buffers as bytes: code page 1252 is Latin-1 but for the 27 characters of 0x80-0x9F.
ALTER TABLE t ADD COLUMN b bytea;
UPDATE t SET b = convert_to(translate(c, high.f, high.t), '\''LATIN1'\'')
  FROM (SELECT string_agg(chr(u), '\'''\'' ORDER BY o) AS f, string_agg(chr(127 + o::int), '\'''\'' ORDER BY o) AS t
        FROM unnest(ARRAY[8364,129,8218,402,8222,8230,8224,8225,710,8240,352,8249,338,141,381,143,
                          144,8216,8217,8220,8221,8226,8211,8212,732,8482,353,8250,339,157,382,376]) WITH ORDINALITY AS a(u, o)) high;
ALTER TABLE t SET (parallel_workers = 8);
VACUUM ANALYZE t;
SQL
  length=$(psql -X -At -c "SELECT min(length(c)) || '\''-'\''|| max(length(c)) FROM t")
  one="-c max_parallel_workers_per_gather=0"
  eight="-c max_parallel_workers_per_gather=8 -c parallel_setup_cost=0"
  decrypt="SELECT count(vantrel_decrypt(c, '\''bench key text'\'')) FROM t"
  launched=$(PGOPTIONS=$eight psql -X -At -c "EXPLAIN (ANALYZE, FORMAT JSON) $decrypt" |
             python3 -c "import json, sys; print(json.load(sys.stdin)[0][\"Plan\"][\"Plans\"][0][\"Workers Launched\"])")
  {
    echo "length $length"
    echo "launched $launched"
    for plan in one eight; do
      for column in c b; do
        echo "$plan-$column $("$best" "$runs" "${!plan}" "SELECT count(vantrel_decrypt($column, '\''bench key text'\'')) FROM t")"
        echo "$plan-$column-scan $("$best" "$runs" "${!plan}" "SELECT count($column) FROM t")"
      done
    done
  } >"$result"
' sh "$rows" "$runs" "$out/sql_best.sh" "$out/sql_pg.result" >"$out/sql_cluster.log" 2>&1 ||
  { cat "$out/sql_cluster.log"; exit 1; }
declare -A pg
while read -r name value; do pg[$name]=$value; done <"$out/sql_pg.result"

declare -A sq
while read -r name value; do sq[$name]=$value; done < <(/usr/bin/python3 - "$build/sql/sqlite/vantrel" "$rows" "$runs" <<'PY'
import sqlite3, sys, time
extension, rows, runs = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
# Code page 1252's characters for the bytes 0x80-0x9F (the unassigned five stand for themselves).
HIGH = [0x20AC, 0x81, 0x201A, 0x192, 0x201E, 0x2026, 0x2020, 0x2021, 0x2C6, 0x2030, 0x160, 0x2039,
        0x152, 0x8D, 0x17D, 0x8F, 0x90, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
        0x2DC, 0x2122, 0x161, 0x203A, 0x153, 0x9D, 0x17E, 0x178]
BYTE = {chr(c): 0x80 + i for i, c in enumerate(HIGH)}
db = sqlite3.connect(":memory:")
db.enable_load_extension(True)
db.load_extension(extension)
db.create_function("cp1252", 1, lambda t: bytes(BYTE.get(ch, ord(ch)) for ch in t))
db.execute("CREATE TABLE t (c TEXT, b BLOB)")
db.execute("""INSERT INTO t (c) WITH RECURSIVE i(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM i
              WHERE n < ?) SELECT vantrel_encrypt(printf('%088d', n * 7919), 'bench key text')
              FROM i""", (rows,))
db.execute("UPDATE t SET b = cp1252(c)")
def best(sql):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        db.execute(sql).fetchone()
        times.append(time.perf_counter() - start)
    return min(times)
for column in "cb":
    print("%s %.3f" % (column, best("SELECT count(vantrel_decrypt(%s, 'bench key text')) FROM t" % column)))
    print("%s-scan %.3f" % (column, best("SELECT count(%s) FROM t" % column)))
PY
)

rate() { awk -v n="$rows" -v s="$1" 'BEGIN { printf "%\047d", n / s }'; }
row() { echo "| $1 | $2 | $(rate "$2") | $3 |"; }
{
  echo "| $(printf "%'d" "$rows") rows, cipher texts of ${pg[length]} characters | seconds | rows/s | the scan alone, s |"
  echo "|---|---:|---:|---:|"
  row "PostgreSQL $major, one backend, text column" "${pg[one-c]}" "${pg[one-c-scan]}"
  row "PostgreSQL $major, one backend, bytea column" "${pg[one-b]}" "${pg[one-b-scan]}"
  row "PostgreSQL $major, parallel plan (${pg[launched]} workers), text column" "${pg[eight-c]}" "${pg[eight-c-scan]}"
  row "PostgreSQL $major, parallel plan (${pg[launched]} workers), bytea column" "${pg[eight-b]}" "${pg[eight-b-scan]}"
  row "SQLite $(sqlite3 --version | cut -d' ' -f1) in memory, text column" "${sq[c]}" "${sq[c-scan]}"
  row "SQLite $(sqlite3 --version | cut -d' ' -f1) in memory, blob column" "${sq[b]}" "${sq[b-scan]}"
} | tee "$out/sql_throughput.md"
rm -f "$out/sql_best.sh" "$out/sql_pg.result" "$out/sql_cluster.log"
