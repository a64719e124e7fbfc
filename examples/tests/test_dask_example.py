"""The Dask example on a LocalCluster of two worker processes: a folder of CSV partitions with two
encrypted columns under two keys, NULLs and empty cells, decrypted and re-keyed into a folder of
its own; a broken partition is reported and the others are written."""
import csv
import io
import os

import pytest

import vantrel

import dask_decrypt_table as example

KEY_A, KEY_B, NEW_KEY = "clave A", "clave B", "clave nueva"


def quoted(cipher):
    return '"' + cipher.replace('"', '""') + '"'


@pytest.fixture(scope="module")
def cluster():
    # The workers take the keys from the environment they start in; the client never sends them.
    os.environ.update(TEST_KEY_A=KEY_A, TEST_KEY_B=KEY_B, TEST_NEW_KEY=NEW_KEY)
    from dask.distributed import LocalCluster
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                      dashboard_address=None) as c:
        yield c.scheduler_address


@pytest.fixture(scope="module")
def table(tmp_path_factory):
    """Three partitions: id, a (under key A or B), b (under key A), note. Per partition, in
    records 1..4: a NULL in a, an empty b, an empty plain text in a; part-1's record 3 is cut."""
    folder = tmp_path_factory.mktemp("export")
    plains = {}
    for p in range(3):
        rows, expected = ["id,a,b,note"], []
        for i in range(6):
            a = "" if i == 3 else f"a {p}.{i}, ñ €"
            b = f"b {p}.{i}"
            a_cell = "NULL" if i == 1 else quoted(vantrel.encrypt(a, KEY_B if i % 2 else KEY_A))
            b_cell = "" if i == 2 else quoted(vantrel.encrypt(b, KEY_A))
            if p == 1 and i == 2:
                a_cell = quoted(vantrel.encrypt(a, KEY_A)[:-1])
            rows.append(f'{i},{a_cell},{b_cell},"note {i}\nsecond line"')
            expected.append([str(i), "NULL" if i == 1 else a, "" if i == 2 else b,
                             f"note {i}\nsecond line"])
        data = "\r\n".join(rows) + "\r\n"
        (folder / f"part-{p}.csv").write_bytes(data.encode())
        plains[f"part-{p}.csv"] = expected
        if p == 1:
            # A cipher text may hold a line break, so the broken record's line is counted.
            broken_line = data.split("\r\n2,")[0].count("\n") + 2
    return folder, plains, broken_line


def read(path):
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.reader(f))[1:]


def run(cluster, table, out, *more):
    folder = table[0]
    return example.main([str(folder), "--out", str(out), "--column", "a", "--column", "b",
                         "--key-env", "TEST_KEY_A", "--key-env", "TEST_KEY_B", "--format", "text",
                         "--null", "NULL", "--id-column", "id", "--jobs", "1",
                         "--scheduler", cluster, *more])


def test_decrypts_every_partition_but_the_broken_one(cluster, table, tmp_path, capsys):
    out = tmp_path / "plain"
    assert run(cluster, table, out) == 1
    report = capsys.readouterr()
    # part-1 stops at its cut value (record 3); the other two are written whole.
    folder, plains, line = table
    [stop] = report.err.splitlines()
    assert stop.startswith(f"part-1.csv: stopped at record 3, line {line}: error 0x80040000: "
                           "Invalid cipher buffer length"), stop
    assert report.out.splitlines() == [
        "a: 12 values, 10 opened (key 1: 6, key 2: 4), 2 empty, 0 failed",
        "b: 12 values, 10 opened (key 1: 10, key 2: 0), 2 empty, 0 failed",
        "3 partitions: 2 written, 1 failed"]
    assert sorted(os.listdir(out)) == ["part-0.csv", "part-2.csv"]
    for name in ("part-0.csv", "part-2.csv"):
        assert read(out / name) == plains[name]
        # An opened empty text is "", apart from the NULL, which stays unquoted.
        assert b'\r\n3,"",' in (out / name).read_bytes() and b"\r\n1,NULL," in (
            out / name).read_bytes()

    # Into the input folder, or over results already there, is refused.
    for target in (folder, out):
        with pytest.raises(SystemExit) as refused:
            run(cluster, table, target)
        assert refused.value.code == 2


def test_rekeys_going_on_past_failures(cluster, table, tmp_path, capsys):
    out = tmp_path / "rekeyed"
    failures = tmp_path / "failures.csv"
    assert run(cluster, table, out, "--new-key-env", "TEST_NEW_KEY", "--on-error", "keep",
               "--failures", str(failures)) == 1
    report = capsys.readouterr()
    assert report.out.splitlines() == [
        "a: 18 values, 14 rekeyed (key 1: 8, key 2: 6), 3 empty, 1 failed",
        "b: 18 values, 15 rekeyed (key 1: 15, key 2: 0), 3 empty, 0 failed",
        "3 partitions: 3 written, 0 failed"]
    folder, plains, line = table
    rows = list(csv.reader(io.StringIO(failures.read_text(encoding="utf-8"))))
    assert [r[:6] for r in rows] == [["file", "record", "line", "column", "id", "number"],
                                     ["part-1.csv", "3", str(line), "a", "2", "0x80040000"]]
    source = read(folder / "part-2.csv")
    for record, read_as, expected in zip(read(out / "part-2.csv"), source, plains["part-2.csv"]):
        for cell, was, plain in zip(record[1:3], read_as[1:3], expected[1:3]):
            if was in ("", "NULL"):
                assert cell == was
            else:
                assert vantrel.decrypt(cell, NEW_KEY) == plain
    # The value that failed is kept as it was read, for another pass.
    assert read(out / "part-1.csv")[2][1] == read(folder / "part-1.csv")[2][1]
