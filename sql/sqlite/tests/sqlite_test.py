#!/usr/bin/env python3
"""The SQLite extension from Python's sqlite3 (enable_load_extension): the vector battery as text
and as blob, NULLs, errors, the try and error forms, and what deterministic allows.
Usage: sqlite_test.py EXTENSION VECTOR_DIR"""
import os
import sqlite3
import sys
import unittest

EXTENSION = os.path.splitext(sys.argv[1])[0]
VECTORS = sys.argv[2]
# Code page 1252 as the component reads it: the five bytes Windows leaves unassigned stand for
# the code points of their own value.
HIGH = [0x20AC, 0x81, 0x201A, 0x192, 0x201E, 0x2026, 0x2020, 0x2021, 0x2C6, 0x2030, 0x160, 0x2039,
        0x152, 0x8D, 0x17D, 0x8F, 0x90, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
        0x2DC, 0x2122, 0x161, 0x203A, 0x153, 0x9D, 0x17E, 0x178]


def cp1252(data):
    return "".join(chr(HIGH[b - 0x80] if 0x80 <= b <= 0x9F else b) for b in data)


def records(name):
    record = {}
    with open(os.path.join(VECTORS, name), encoding="ascii") as lines:
        lines = list(lines)
    for line in lines:
        line = line.rstrip("\r\n")
        if not line:
            if record:
                yield record
            record = {}
        elif not line.startswith("#") and " = " in line:
            field, value = line.split(" = ", 1)
            record[field] = value
    if record:
        yield record


def connect():
    db = sqlite3.connect(":memory:")
    db.enable_load_extension(True)
    db.load_extension(EXTENSION)
    db.enable_load_extension(False)
    return db


class Functions(unittest.TestCase):
    def setUp(self):
        self.db = connect()

    def one(self, sql, *args):
        return self.db.execute(sql, args).fetchone()[0]

    def test_vectors(self):
        opened = refused = 0
        for r in records("sealed.txt"):
            # An empty key text opens under the key of the record before it: no SQL call can.
            if not r["Key"]:
                continue
            key, cipher = cp1252(bytes.fromhex(r["Key"])), bytes.fromhex(r["Cipher"])
            plain = cp1252(bytes.fromhex(r["Plain"]))
            with self.subTest(r["Name"]):
                self.assertEqual(self.one("SELECT vantrel_decrypt(?, ?)", cipher, key), plain)
                self.assertEqual(self.one("SELECT vantrel_decrypt(?, ?)", cp1252(cipher), key),
                                 plain)
                opened += 1
        for r in records("rejected.txt"):
            key, cipher = cp1252(bytes.fromhex(r["Key"])), bytes.fromhex(r["Cipher"])
            number, text = r["Error"].split(" ", 1)
            error = "0x%s %s" % (number.upper(), text)
            with self.subTest(r["Name"]):
                self.assertEqual(self.one("SELECT vantrel_decrypt_error(?, ?)", cipher, key), error)
                self.assertIsNone(self.one("SELECT vantrel_try_decrypt(?, ?)", cipher, key))
                with self.assertRaises(sqlite3.OperationalError) as caught:
                    self.one("SELECT vantrel_decrypt(?, ?)", cipher, key)
                self.assertEqual(str(caught.exception), error)
                refused += 1
        self.assertGreater(opened, 30)
        self.assertGreater(refused, 10)

    def test_round_trips(self):
        # SQLite texts may hold U+0000, which the cipher text carries like any character.
        for plain, key, codepage in [("a\0b €", "k€y", 1252), ("Привет", "ключ", 1251),
                                     ("", "k", 1252)]:
            with self.subTest(codepage=codepage, plain=plain):
                cipher = self.one("SELECT vantrel_encrypt(?, ?, ?)", plain, key, codepage)
                self.assertNotIn("\0", cipher)
                self.assertEqual(self.one("SELECT vantrel_decrypt(?, ?, ?)", cipher, key,
                                          codepage), plain)

    def test_null_in_gives_null(self):
        for sql in ["vantrel_decrypt(NULL, 'k')", "vantrel_decrypt('x', NULL)",
                    "vantrel_decrypt('x', 'k', NULL)", "vantrel_try_decrypt(NULL, 'k')",
                    "vantrel_decrypt_error(x'00', NULL)", "vantrel_encrypt(NULL, 'k')",
                    "vantrel_encrypt('x', 'k', NULL)"]:
            with self.subTest(sql):
                self.assertIsNone(self.one("SELECT " + sql))

    def test_errors_carry_the_number_not_the_key(self):
        cipher = self.one("SELECT vantrel_encrypt('secret', 'right key')")
        for sql, args, prefix in [
                ("vantrel_decrypt(?, ?)", (cipher, "wrong key"), "0x80040000 "),
                ("vantrel_encrypt(?, ?)", ("Привет", "wrong key"), "0x80070459 "),
                ("vantrel_decrypt(?, ?, 12345)", (cipher, "wrong key"), "0x80070057 "),
                ("vantrel_decrypt(?, ?, 'x')", (cipher, "wrong key"), "0x80070057 "),
                # Errors of the arguments stop even the try form: a code page, the empty key.
                ("vantrel_try_decrypt(?, ?, -1)", (cipher, "wrong key"), "0x80070057 "),
                ("vantrel_try_decrypt(?, ?)", (cipher, ""), "0x80070057 "),
                ("vantrel_try_decrypt(?, ?)", (cipher, "ключ"), "0x80070459 "),
                ("vantrel_encrypt(?, ?)", ("x", ""), "0x80070057 ")]:
            with self.subTest(sql):
                with self.assertRaises(sqlite3.OperationalError) as caught:
                    self.one("SELECT " + sql, *args)
                self.assertTrue(str(caught.exception).startswith(prefix), str(caught.exception))
                self.assertNotIn("wrong key", str(caught.exception))

    def test_rows_that_do_not_open(self):
        db = self.db
        db.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, c)")
        db.executemany("INSERT INTO t (c) SELECT vantrel_encrypt(?, 'k-1')", [("a",), ("b",)])
        db.execute("INSERT INTO t (c) VALUES (NULL), ('damaged'), (x'0011')")
        self.assertEqual(db.execute("SELECT id FROM t WHERE vantrel_try_decrypt(c, 'k-1') IS NULL "
                                    "AND c IS NOT NULL").fetchall(), [(4,), (5,)])
        db.execute("UPDATE t SET c = coalesce(vantrel_try_decrypt(c, 'k-1'), c)")
        self.assertEqual(db.execute("SELECT c FROM t ORDER BY id").fetchall(),
                         [("a",), ("b",), (None,), ("damaged",), (b"\x00\x11",)])

    def test_only_decrypt_is_deterministic(self):
        self.db.execute("CREATE TABLE t (c TEXT)")
        self.db.execute("CREATE INDEX opened ON t (vantrel_try_decrypt(c, 'k-1'))")
        with self.assertRaises(sqlite3.OperationalError):
            self.db.execute("CREATE INDEX sealed ON t (vantrel_encrypt(c, 'k-1'))")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
