"""The Dask example on a LocalCluster of two worker processes: a folder of CSV partitions is
decrypted and re-keyed beside itself, the other columns kept, failures reported by line."""
import csv
import os

import vantrel

import dask_decrypt_column as example

KEY, NEW_KEY = "clave antigua", "clave nueva"


def write_partition(path, rows):
    with open(path, "w", newline="", encoding="utf-8") as f:
        csv.writer(f).writerows([["id", "secret", "note"], *rows])


def read(path):
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.reader(f))


def test_decrypts_and_rekeys_every_partition(tmp_path, monkeypatch, capsys):
    # The workers inherit these when the cluster starts them.
    monkeypatch.setenv("TEST_VANTREL_KEY", KEY)
    monkeypatch.setenv("TEST_VANTREL_NEW_KEY", NEW_KEY)
    plains = {f"part-{p}.csv": [f"valor {p}.{i}, ñ €" for i in range(40)] for p in range(3)}
    for name, values in plains.items():
        rows = [[str(i), vantrel.encrypt(v, KEY), f'nota "{i}",\nsegunda línea']
                for i, v in enumerate(values)]
        write_partition(tmp_path / name, rows)
    # part-1: row 3 under another key, row 4 empty (not a failure), row 5 damaged.
    broken = read(tmp_path / "part-1.csv")
    broken[2][1] = vantrel.encrypt("otra", "otra clave")
    broken[3][1] = ""
    broken[4][1] = broken[4][1][:-1]
    write_partition(tmp_path / "part-1.csv", broken[1:])

    assert example.main([str(tmp_path), "--column", "secret", "--key-env", "TEST_VANTREL_KEY",
                         "--workers", "2", "--jobs", "1"]) == 1
    report = capsys.readouterr()
    assert "3 files, 120 values, 2 failed" in report.out
    part1 = os.path.join(str(tmp_path), "part-1.csv")
    assert report.err.splitlines() == [f"{part1}: row 3: the value did not open",
                                       f"{part1}: row 5: the value did not open"]
    for name, values in plains.items():
        source = read(tmp_path / name)
        result = read(tmp_path / name.replace(".csv", ".decrypted.csv"))
        assert len(result) == len(source)
        for k, (src, out) in enumerate(zip(source[1:], result[1:])):
            assert (out[0], out[2]) == (src[0], src[2])
            assert out[1] == ("" if name == "part-1.csv" and k in (1, 2, 3) else values[k])

    assert example.main([str(tmp_path), "--column", "secret", "--key-env", "TEST_VANTREL_KEY",
                         "--new-key-env", "TEST_VANTREL_NEW_KEY"]) == 1
    rekeyed = read(tmp_path / "part-2.rekeyed.csv")
    assert vantrel.decrypt_many([row[1] for row in rekeyed[1:]], NEW_KEY) == plains["part-2.csv"]
    assert not list(tmp_path.glob("*.part"))
