#!/usr/bin/env python3
"""Decrypts (or re-keys) columns of a partitioned table on a Dask cluster.

The table is a folder of CSV files, one partition each. Each file becomes one task: a worker
streams it through vantrel.decrypt_csv (vantrel.rekey_csv with --new-key-env) into a file of the
same name in the --out folder, so no partition is ever read whole and every rule about empty
fields, NULL markers, several keys and failures is the one of `vantrel decrypt --csv`. The options
are the tool's batch options.

The key texts never travel through the cluster: every worker reads them from its own environment
(--key-env, once per key, tried in the order given; --new-key-env), so set those variables where
the workers start. Every worker needs the vantrel module (python3-vantrel, or cmake --install;
see docs/libraries.md) and the input and output folders at the same paths.

  # on this machine, with two worker processes:
  KEY_A=... KEY_B=... dask_decrypt_table.py export/ --out plain/ --column email,phone \\
      --column notes --key-env KEY_A --key-env KEY_B --format text --null NULL
  # on a cluster whose scheduler listens on scheduler.example:8786:
  dask_decrypt_table.py /data/export --out /data/plain --column email --key-env KEY_A \\
      --scheduler tcp://scheduler.example:8786

A partition that fails (with --on-error stop, its first value that does not open; a CSV that
cannot be read on; a key variable missing on its worker) is reported with its file and record,
and its result is not written (one from an earlier run stays as it was), while the others go on. At the end each column's totals over the written
partitions: values, opened (per key with several), empty, failed.

Exit status: 0 when every partition was written and no value failed (empty values and NULLs are
not failures), 1 when a value failed or a partition failed, 2 for bad usage (unknown options, no
partitions, --out being the input folder, or outputs that exist already without --overwrite).
"""
import argparse
import csv
import os
import sys

import vantrel


def key_from(variable):
    key = os.environ.get(variable)
    if key is None:
        raise RuntimeError(f"the environment variable {variable} is not set on this worker")
    return key


def process_partition(path, target, columns, key_envs, new_key_env, options):
    """Runs on a worker: streams one partition into target. Returns a dict with "file" and either
    "summary" (decrypt_csv's) or "error" and "record" (None where no record is to blame)."""
    name = os.path.basename(path)
    try:
        keys = [key_from(v) for v in key_envs]
        if new_key_env:
            summary = vantrel.rekey_csv(path, target, columns, keys, key_from(new_key_env),
                                        **options)
        else:
            summary = vantrel.decrypt_csv(path, target, columns, keys, **options)
    except vantrel.VantrelError as e:
        # A stop: the description names the record and its line; nothing was written.
        record = e.index + 1 if e.index is not None else None
        return {"file": name, "error": e.description, "record": record}
    except (OSError, ValueError, TypeError, RuntimeError) as e:
        return {"file": name, "error": str(e), "record": None}
    return {"file": name, "summary": summary}


def partitions(folder):
    return sorted(n for n in os.listdir(folder)
                  if n.endswith(".csv") and os.path.isfile(os.path.join(folder, n)))


def column_totals(results):
    """Each column's counts summed over the written partitions, in the order first seen."""
    totals = {}
    for result in results:
        for c in result.get("summary", {}).get("columns", []):
            t = totals.setdefault(c["name"], {"values": 0, "empty": 0, "failed": 0, "opened": []})
            for k in ("values", "empty", "failed"):
                t[k] += c[k]
            t["opened"] += [0] * (len(c["opened"]) - len(t["opened"]))
            for i, n in enumerate(c["opened"]):
                t["opened"][i] += n
    return totals


def report(results, rekey, failures_path):
    """Prints the failures and the totals; returns whether anything failed."""
    failed_partitions = [r for r in results if "error" in r]
    for r in failed_partitions:
        where = f"record {r['record']}: " if r["record"] and "record" not in r["error"] else ""
        print(f"{r['file']}: {where}{r['error']}", file=sys.stderr)
    rows = [(r["file"], f) for r in results for f in r.get("summary", {}).get("failures", [])]
    if failures_path:
        with open(failures_path, "w", newline="", encoding="utf-8") as out:
            writer = csv.writer(out)
            writer.writerow(["file", "record", "line", "column", "id", "number", "description"])
            for name, f in rows:
                writer.writerow([name, f["record"], f["line"], f["column"], f["id"],
                                 f"0x{f['number']:08X}", f["description"]])
    else:
        for name, f in rows:
            id_part = f", id {f['id']}" if f["id"] else ""
            print(f"{name}: record {f['record']}, column {f['column']}{id_part}, line {f['line']}: "
                  f"{f['description']}", file=sys.stderr)
    verb = "rekeyed" if rekey else "opened"
    failed_values = 0
    for name, t in column_totals(results).items():
        opened = sum(t["opened"])
        per_key = ""
        if len(t["opened"]) > 1:
            per_key = " (" + ", ".join(f"key {i + 1}: {n}" for i, n in enumerate(t["opened"])) + ")"
        print(f"{name}: {t['values']} values, {opened} {verb}{per_key}, {t['empty']} empty, "
              f"{t['failed']} failed")
        failed_values += t["failed"]
    print(f"{len(results)} partitions: {len(results) - len(failed_partitions)} written, "
          f"{len(failed_partitions)} failed")
    return bool(failed_partitions) or failed_values > 0


def run(args, client, folder, names, columns, options):
    paths = [os.path.join(folder, n) for n in names]
    targets = [os.path.join(args.out, n) for n in names]
    futures = client.map(process_partition, paths, targets, columns=columns,
                         key_envs=args.key_env, new_key_env=args.new_key_env, options=options,
                         pure=False)
    return client.gather(futures)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("folder", help="the folder of CSV partitions")
    parser.add_argument("--out", required=True,
                        help="the folder for the results, not the input folder (made if missing)")
    parser.add_argument("--overwrite", action="store_true",
                        help="replace results that are in --out already")
    parser.add_argument("--column", action="append", required=True,
                        help="NAME|N[,...]: the columns to open; may be given more than once")
    parser.add_argument("--key-env", action="append", required=True,
                        help="a variable holding a key text; again for more keys, tried in order")
    parser.add_argument("--new-key-env", help="re-key: the variable holding the new key text")
    parser.add_argument("--strict-keys", action="store_true")
    parser.add_argument("--format", choices=("base64", "hex", "text", "json"), default="base64",
                        help="how the columns hold cipher values (default: base64)")
    parser.add_argument("--codepage", type=int, default=vantrel.DEFAULT_CODEPAGE)
    parser.add_argument("--no-header", action="store_true")
    parser.add_argument("--null", help="an unquoted field that is a NULL, e.g. NULL or \\N")
    parser.add_argument("--delimiter", default=",", help=r"one character; \t for a tab")
    parser.add_argument("--input-encoding", choices=("utf-8", "utf-16le", "ansi"),
                        default="utf-8")
    parser.add_argument("--id-column", help="NAME|N: the column naming a failing record")
    parser.add_argument("--on-error", choices=("stop", "blank", "keep"), default="stop",
                        help="a failing value stops its partition (default), is blanked or kept")
    parser.add_argument("--failures", metavar="FILE",
                        help="the failing values as CSV (file,record,line,column,id,number,"
                             "description) instead of standard error")
    parser.add_argument("--jobs", type=int, help="threads per task (default: every core)")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--scheduler", help="the address of a running cluster's scheduler")
    where.add_argument("--workers", type=int, default=2, help="local worker processes (default 2)")
    args = parser.parse_args(argv)

    if args.jobs is not None and not 1 <= args.jobs <= 256:
        parser.error("--jobs takes a number of threads from 1 to 256")
    if args.codepage not in vantrel.CODEPAGES:
        parser.error(f"unsupported --codepage {args.codepage}")
    if not os.path.isdir(args.folder):
        parser.error(f"no folder {args.folder}")
    folder = os.path.abspath(args.folder)
    args.out = os.path.abspath(args.out)
    if os.path.realpath(args.out) == os.path.realpath(folder):
        parser.error("--out must be a folder of its own, not the input folder")
    names = partitions(folder)
    if not names:
        parser.error(f"no .csv files in {args.folder}")
    existing = [n for n in names if os.path.exists(os.path.join(args.out, n))]
    if existing and not args.overwrite:
        parser.error(f"{len(existing)} results exist already in {args.out} "
                     f"({', '.join(existing[:3])}{', ...' if len(existing) > 3 else ''}); "
                     "give --overwrite to replace them")
    # Names or numbers, as the tool takes them.
    columns = [c for given in args.column for c in given.split(",") if c]
    delimiter = "\t" if args.delimiter == r"\t" else args.delimiter
    if len(delimiter) != 1:
        parser.error("--delimiter takes one character")
    options = {"codepage": args.codepage, "format": args.format, "no_header": args.no_header,
               "null": args.null, "delimiter": delimiter, "on_error": args.on_error,
               "strict_keys": args.strict_keys, "input_encoding": args.input_encoding,
               "jobs": args.jobs}
    if args.id_column:
        options["id_column"] = args.id_column

    from dask.distributed import Client, LocalCluster

    if args.scheduler:
        with Client(args.scheduler) as client:
            os.makedirs(args.out, exist_ok=True)
            results = run(args, client, folder, names, columns, options)
    else:
        # The local workers start from this process's environment, so a key missing here is
        # missing there.
        missing = [v for v in args.key_env + [args.new_key_env or args.key_env[0]]
                   if v not in os.environ]
        if missing:
            parser.error(f"the environment variable {missing[0]} is not set")
        os.makedirs(args.out, exist_ok=True)
        with LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                          dashboard_address=None) as cluster, Client(cluster) as client:
            results = run(args, client, folder, names, columns, options)
    return 1 if report(results, args.new_key_env is not None, args.failures) else 0


if __name__ == "__main__":
    sys.exit(main())
