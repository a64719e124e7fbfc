#!/usr/bin/env python3
"""Runs the migration guide's marked commands as written and checks what lands in PostgreSQL.

The guide's blocks fenced as `sh test=NAME` (or `python test=NAME`) are taken in order: the
`setup` blocks once, then the blocks of each form of the export (utf8, ansi, bcp, access)
followed by the `check` blocks, on the fixtures of make_fixtures.py, in a scratch directory, in a
throw-away cluster of pg_virtualenv. After each form, every cell of the table is compared with
the plain table (NULL, '' and text apart), and the table is emptied for the next. Exit 77
(skipped) when pg_virtualenv or mdbtools is missing.

Usage: guide_test.py VANTREL GUIDE.md [PG_MAJOR [PYTHON_MODULE_DIR]]
Without PYTHON_MODULE_DIR the Python blocks are left out (and say so).
"""

import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import textwrap

HERE = os.path.dirname(os.path.abspath(__file__))
FORMS = ["utf8", "ansi", "bcp", "access"]
# A fence may be indented, as in a list item; its lines lose that indent.
BLOCK = re.compile(r"^([ \t]*)```(sh|python) test=(\w+)[ \t]*\n(.*?)^\1```[ \t]*$", re.M | re.S)


def blocks(guide):
    """The marked blocks in order: (name, language, script)."""
    with open(guide, encoding="utf-8") as f:
        return [(m.group(3), m.group(2), textwrap.dedent(m.group(4)))
                for m in BLOCK.finditer(f.read())]


def table_rows():
    out = subprocess.run(
        ["psql", "-X", "-A", "-t", "-q", "-v", "ON_ERROR_STOP=1", "-c",
         "SELECT coalesce(json_agg(json_build_array(id, name, card, iban, notes) ORDER BY id),"
         " '[]') FROM accounts"], capture_output=True, check=True, text=True).stdout
    return json.loads(out)


def differences(form, expected, actual, columns):
    """Each cell that differs, as a line; rows missing or extra included."""
    found = []
    want = {row[0]: row for row in expected}
    got = {row[0]: row for row in actual}
    for rid in sorted(want.keys() | got.keys()):
        if rid not in got:
            found.append(f"{form}: id {rid}: missing")
        elif rid not in want:
            found.append(f"{form}: id {rid}: not in the source")
        else:
            for name, w, g in zip(columns, want[rid], got[rid]):
                if w != g:
                    found.append(f"{form}: id {rid}, {name}: expected {w!r}, got {g!r}")
    return found


def run_in_cluster(work, guide, with_python):
    with open(os.path.join(work, "plain.json"), encoding="utf-8") as f:
        plain = json.load(f)
    columns = plain["columns"]
    # mdb-export writes an empty text as a NULL, as the guide says: those cells arrive NULL.
    lost = {(rid, columns.index(name)) for rid, name in plain["unsealed_empty"]}
    by_access = [[None if (row[0], i) in lost else v for i, v in enumerate(row)]
                 for row in plain["rows"]]
    expected = {"utf8": plain["rows"], "ansi": plain["rows"], "bcp": plain["rows"],
                "access": by_access}

    steps = blocks(guide)
    names = [name for name, _, _ in steps]
    failures = [f"the guide has no `sh test={form}` block" for form in FORMS + ["setup", "check"]
                if form not in names]
    failures += [f"`sh test={name}` is not a known block" for name in names
                 if name not in FORMS + ["setup", "check"]]

    def run(name, language, script):
        command = ["bash", "-euo", "pipefail", "-c", script]
        if language == "python":
            if not with_python:
                print(f"--- {name}: a Python block, left out: no vantrel module was built")
                return True
            command = [sys.executable, "-c", script]
        done = subprocess.run(command, cwd=work, capture_output=True, text=True)
        print(f"--- {name}\n{script}{done.stdout}{done.stderr}", end="")
        if done.returncode != 0:
            failures.append(f"{name}: the guide's commands exited with {done.returncode}")
        return done.returncode == 0

    for _, language, script in [s for s in steps if s[0] == "setup"]:
        run("setup", language, script)
    for name in FORMS:
        if not all(run(name, language, script) for n, language, script in steps if n == name):
            continue
        for _, language, script in [s for s in steps if s[0] == "check"]:
            run(f"{name}: check", language, script)
        found = differences(name, expected[name], table_rows(), columns)
        if name == "access" and any("expected None, got ''" in line for line in found):
            found.append("access: mdb-export kept an empty text apart from a NULL, which the "
                         "guide says it does not: the guide needs a new word")
        failures += found[:20] + ([f"{name}: {len(found) - 20} more"] if len(found) > 20 else [])
        print(f"{name}: {len(expected[name])} rows, {len(found)} cells differ")
        subprocess.run(["psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-c", "TRUNCATE accounts"],
                       check=True)
    return failures


def main():
    if sys.argv[1] == "--in-cluster":
        failures = run_in_cluster(sys.argv[2], sys.argv[3], "PYTHONPATH" in os.environ)
        for line in failures:
            print("FAIL", line)
        return 1 if failures else 0

    vantrel, guide = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    major = sys.argv[3] if len(sys.argv) > 3 else ""
    module = os.path.abspath(sys.argv[4]) if len(sys.argv) > 4 and sys.argv[4] else ""
    for program, package in [("pg_virtualenv", "postgresql-common"), ("mdb-export", "mdbtools")]:
        if not shutil.which(program):
            print(f"skipped: {program} not found (Debian package {package}; "
                  "scripts/install-deps.sh installs it)")
            return 77

    work = tempfile.mkdtemp(prefix="vantrel-guide-")
    env = dict(os.environ, LC_ALL="C.UTF-8", KEY_A="guide test key A, ключ",
               KEY_B="guide test key B", NEW_KEY="guide test key, new",
               PATH=os.path.dirname(vantrel) + os.pathsep + os.environ["PATH"])
    for name in ["PGHOST", "PGPORT", "PGDATABASE", "PGUSER", "PGPASSWORD", "PGOPTIONS",
                 "PYTHONPATH"]:
        env.pop(name, None)
    if module:
        env["PYTHONPATH"] = module
    subprocess.run([sys.executable, os.path.join(HERE, "make_fixtures.py"), vantrel, work],
                   env=env, check=True)
    # A port no other server on this machine holds; pg_virtualenv would take 5432 when free.
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        env["PGPORT"] = str(s.getsockname()[1])
    command = ["pg_virtualenv", "-t"] + (["-v", major] if major else []) + [
        "--", sys.executable, os.path.abspath(__file__), "--in-cluster", work, guide]
    code = subprocess.run(command, env=env).returncode
    if code == 0:
        shutil.rmtree(work)
        print("guide: every form of the export arrived as the plain table")
    else:
        print(f"the scratch directory is kept: {work}")
    return 1 if code else 0


if __name__ == "__main__":
    sys.exit(main())
