#!/usr/bin/env python3
"""Decrypts (or re-keys) one column of a partitioned data set on a Dask cluster.

The data set is a folder of CSV files (one partition each, UTF-8, with a header row). Each file
becomes one task: a worker reads it, opens the column's cipher texts with vantrel.decrypt_many,
and writes NAME.decrypted.csv (or NAME.rekeyed.csv) beside it, every other column as it was. A
value that does not open leaves its cell empty and is reported with its file and row.

The key texts never travel through the cluster: every worker reads them from its own environment
(--key-env, --new-key-env), so set those variables where the workers start. Every worker needs
the vantrel module (cmake --install, see docs/libraries.md).

  # on this machine, with two worker processes:
  VANTREL_KEY=... dask_decrypt_column.py data/ --column secret --key-env VANTREL_KEY --workers 2
  # on a cluster whose scheduler listens on scheduler.example:8786:
  dask_decrypt_column.py data/ --column secret --key-env VANTREL_KEY --scheduler tcp://scheduler.example:8786

Exit status: 0 when every value opened, 1 when some did not (see the report), 2 for bad usage.
"""
import argparse
import base64
import binascii
import csv
import os
import sys
import tempfile

import vantrel

FORMATS = ("text", "base64", "hex")


def parse_cipher(cell, cipher_format):
    """The cipher text of one cell: its characters (text) or the cipher buffer (base64, hex)."""
    if cipher_format == "text":
        return cell
    try:
        return base64.b64decode(cell, validate=True) if cipher_format == "base64" else bytes.fromhex(cell)
    except (binascii.Error, ValueError):
        return None


def key_from(variable):
    key = os.environ.get(variable)
    if key is None:
        raise RuntimeError(f"the environment variable {variable} is not set on this worker")
    return key


def process_partition(path, column, key_env, codepage, cipher_format, new_key_env, jobs):
    """Runs on a worker: one CSV file in, its result file beside it. Returns (path, rows, failures)
    where failures lists the row numbers (counting from 1, the header being row 1; a quoted field
    may span several lines)."""
    key = key_from(key_env)
    new_key = key_from(new_key_env) if new_key_env else None
    with open(path, newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f))
    if not rows or column not in rows[0]:
        raise RuntimeError(f"{path}: no column {column!r} in the header")
    index = rows[0].index(column)
    body = rows[1:]
    cells = [row[index] if index < len(row) else "" for row in body]
    ciphers = [parse_cipher(cell, cipher_format) for cell in cells]
    readable = [i for i, c in enumerate(ciphers) if c is not None and c != ""]
    plains = vantrel.decrypt_many([ciphers[i] for i in readable], key, codepage=codepage,
                                  jobs=jobs, errors="none")
    results = [None] * len(body)
    for i, plain in zip(readable, plains):
        results[i] = plain
    if new_key is not None:
        opened = [i for i, plain in enumerate(results) if plain is not None]
        sealed = vantrel.encrypt_many([results[i] for i in opened], new_key, codepage=codepage,
                                      jobs=jobs, errors="none")
        for i, cipher in zip(opened, sealed):
            results[i] = cipher
    failures = [i + 2 for i, (cell, result) in enumerate(zip(cells, results))
                if result is None and cell != ""]
    for row, result in zip(body, results):
        if index < len(row):
            row[index] = "" if result is None else result
    suffix = ".rekeyed.csv" if new_key is not None else ".decrypted.csv"
    target = os.path.splitext(path)[0] + suffix
    # Written whole beside the input, then renamed, so no half-written file is ever left.
    fd, temporary = tempfile.mkstemp(dir=os.path.dirname(target), suffix=".part")
    try:
        with os.fdopen(fd, "w", newline="", encoding="utf-8") as out:
            csv.writer(out).writerows(rows)
        os.replace(temporary, target)
    except BaseException:
        os.unlink(temporary)
        raise
    return path, len(body), failures


def partitions(folder):
    names = sorted(n for n in os.listdir(folder)
                   if n.endswith(".csv") and not n.endswith((".decrypted.csv", ".rekeyed.csv")))
    return [os.path.join(os.path.abspath(folder), n) for n in names]


def run(args, client):
    paths = partitions(args.folder)
    futures = client.map(process_partition, paths, column=args.column, key_env=args.key_env,
                         codepage=args.codepage, cipher_format=args.cipher_format,
                         new_key_env=args.new_key_env, jobs=args.jobs, pure=False)
    results = client.gather(futures)
    total = sum(rows for _, rows, _ in results)
    failed = sum(len(f) for _, _, f in results)
    for path, _, failures in results:
        for line in failures:
            print(f"{path}: row {line}: the value did not open", file=sys.stderr)
    print(f"{len(paths)} files, {total} values, {failed} failed")
    return results


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("folder", help="the folder of CSV files")
    parser.add_argument("--column", required=True, help="the header name of the cipher column")
    parser.add_argument("--key-env", required=True, help="the variable holding the key text")
    parser.add_argument("--new-key-env", help="re-key: the variable holding the new key text")
    parser.add_argument("--codepage", type=int, default=vantrel.DEFAULT_CODEPAGE)
    parser.add_argument("--cipher-format", choices=FORMATS, default="text",
                        help="how the column holds cipher texts (default: text)")
    parser.add_argument("--jobs", type=int, help="threads per task (default: every core)")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--scheduler", help="the address of a running cluster's scheduler")
    where.add_argument("--workers", type=int, default=2, help="local worker processes (default 2)")
    args = parser.parse_args(argv)
    if args.new_key_env and args.cipher_format != "text":
        parser.error("re-keying reads and writes the column as text")
    if args.codepage not in vantrel.CODEPAGES:
        parser.error(f"unsupported --codepage {args.codepage}")

    from dask.distributed import Client, LocalCluster

    if args.scheduler:
        with Client(args.scheduler) as client:
            results = run(args, client)
    else:
        with LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                          dashboard_address=None) as cluster, Client(cluster) as client:
            results = run(args, client)
    return 1 if any(failures for _, _, failures in results) else 0


if __name__ == "__main__":
    sys.exit(main())
