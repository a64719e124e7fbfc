#!/usr/bin/env python3
"""Writes the cipher-text vectors of tests/vectors/ as SQL: a table vectors(name, key, cipher,
cipher_text, plain, error) for the PostgreSQL tests. Usage: vectors_sql.py VECTOR_DIR"""
import sys

# Code page 1252 as the component reads it: the five bytes Windows leaves unassigned stand for
# the code points of their own value.
HIGH = [0x20AC, 0x81, 0x201A, 0x192, 0x201E, 0x2026, 0x2020, 0x2021, 0x2C6, 0x2030, 0x160, 0x2039,
        0x152, 0x8D, 0x17D, 0x8F, 0x90, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
        0x2DC, 0x2122, 0x161, 0x203A, 0x153, 0x9D, 0x17E, 0x178]


def cp1252(data):
    return "".join(chr(HIGH[b - 0x80] if 0x80 <= b <= 0x9F else b) for b in data)


def records(path):
    record = {}
    with open(path, encoding="ascii") as lines:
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


def text_literal(value):
    """A literal for a text that may hold U+0000, which PostgreSQL refuses: NULL then."""
    if value is None or "\0" in value:
        return "NULL"
    return "convert_from('\\x%s'::bytea, 'UTF8')" % value.encode("utf-8").hex()


def main():
    rows = []
    for kind in ("sealed", "rejected"):
        for r in records("%s/%s.txt" % (sys.argv[1], kind)):
            # An empty key text opens under the key of the record before it, which no SQL call
            # can stand for.
            if not r.get("Key"):
                continue
            key = cp1252(bytes.fromhex(r["Key"]))
            cipher = bytes.fromhex(r["Cipher"])
            plain = cp1252(bytes.fromhex(r["Plain"])) if "Plain" in r else None
            error = None
            if "Error" in r:
                number, text = r["Error"].split(" ", 1)
                error = "0x%s %s" % (number.upper(), text)
            rows.append("(%s, %s, '\\x%s', %s, %s, %s, %s)" % (
                "'%s'" % r["Name"], text_literal(key), cipher.hex(), text_literal(cp1252(cipher)),
                text_literal(plain), "true" if plain is not None and "\0" in plain else "false",
                "NULL" if error is None else "'%s'" % error.replace("'", "''")))
    print("CREATE TABLE vectors (name text, key text, cipher bytea, cipher_text text, plain text,"
          " plain_holds_nul boolean, error text);")
    print("INSERT INTO vectors VALUES\n  %s;" % ",\n  ".join(rows))


main()
