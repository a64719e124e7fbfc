#!/usr/bin/env python3
"""Makes the exports the migration guide starts from, with cipher texts in the DLL's format.

One table accounts(id, name, card, iban, notes) under code page 1251: card, iban and notes
sealed by `vantrel encrypt`, most values under KEY_A and some under KEY_B (both from the
environment), with NULLs, empty texts (sealed ones and unsealed ones), Cyrillic texts, quotes,
commas, tabs and line breaks. Written into DIR:

  export.csv     a UTF-8 export as psql writes one with NULL 'NULL' (LF, quoted where needed)
  accounts.csv   the ANSI export (code page bytes, CRLF, every text quoted, "" an empty text)
  accounts.dat   the bcp -w export (UTF-16LE, no BOM, tabs, CRLF, texts quoted by the query)
  accounts.mdb   the Access 2000 file itself
  plain.json     the plain table: rows [id, name, card, iban, notes], null for NULL, and
                 "unsealed_empty": the [id, column] cells that hold an empty text not sealed

Usage: make_fixtures.py VANTREL DIR
"""

import csv
import io
import json
import os
import random
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import jet4  # noqa: E402

CODEPAGE = 1251
COLUMNS = ["id", "name", "card", "iban", "notes"]
SEALED = ["card", "iban", "notes"]


class Unsealed(str):
    """A text stored as it is in a column of cipher texts (an empty text never encrypted)."""


def fixed_rows():
    """The cases by hand: (id, name, {column: (plain, key)}), key "A" or "B"; a plain None is a
    NULL, Unsealed("") an empty text stored as it is."""
    return [
        (1, "Иванова Мария", {"card": ("4111 1111 1111 1111", "A"),
                              "iban": ("DE89 3704 0044 0532 0130 00", "A"),
                              "notes": ("постоянный клиент", "A")}),
        (2, "ООО «Ромашка»\r\nотдел продаж", {"card": ("5500 0000 0000 0004", "B"),
                                            "iban": ("RU02 0445 2560 0407 0281 0412 3456 7890", "B"),
                                            "notes": ("звонить после 18:00", "B")}),
        (3, 'Smith, "Jr."', {"card": (None, "A"), "iban": (Unsealed(""), "A"),
                             "notes": ("", "A")}),
        (4, None, {"card": ("", "B"), "iban": (None, "A"), "notes": ("line one\r\nline two", "A")}),
        (5, "", {"card": ("3782 822463 10005", "A"), "iban": ("", "B"),
                 "notes": ('a "quoted", comma\tand tab', "B")}),
        (6, "  spaced  ", {"card": ("NULL", "A"), "iban": ("\\N", "A"), "notes": (None, "B")}),
        (7, "Ёжик; ъ, ў, №, €", {"card": ("6011 0009 9013 9424", "A"), "iban": (None, "A"),
                                 "notes": ("Ё" * 200, "A")}),
        (8, "Petrov\nLF only", {"card": (Unsealed(""), "A"), "iban": (Unsealed(""), "A"),
                                "notes": (Unsealed(""), "A")}),
        (9, "NULL", {"card": ("x", "B"), "iban": ("NULL", "B"), "notes": ("\\N", "B")}),
    ]


def generated_rows(count, seed):
    """More rows of the same kinds in a fixed order, so each run shows the same table."""
    rng = random.Random(seed)
    words = ["счёт", "оплата", "клиент", "Москва", "Kyiv", "order", "ref", "«VIP»", "№", "€",
             "line\r\nbreak", '"', ",", "\t", "ю", "Ђ", "ў"]

    def text(n):
        return " ".join(rng.choice(words) for _ in range(rng.randint(0, n)))

    def cell():
        r = rng.random()
        key = "B" if rng.random() < 0.2 else "A"
        if r < 0.1:
            return (None, key)
        if r < 0.15:
            return ("", key)
        if r < 0.18:
            return (Unsealed(""), key)
        return (text(8), key)

    rows = []
    for i in range(count):
        name = None if rng.random() < 0.05 else text(4)
        rows.append((100 + i, name, {c: cell() for c in SEALED}))
    return rows


def quoted(value):
    return "" if value is None else '"' + value.replace('"', '""') + '"'


def seal(vantrel, rows, key):
    """The cipher buffers (bytes) of every sealed cell under key 'A' or 'B': {(id, column)}."""
    lines = ["id," + ",".join(SEALED)]
    for rid, _, cells in rows:
        lines.append(",".join([str(rid)] + [quoted(None if isinstance(p, Unsealed) else p)
                                             for p, _ in (cells[c] for c in SEALED)]))
    out = subprocess.run([vantrel, "encrypt", "--csv", "--column", ",".join(SEALED),
                          "--codepage", str(CODEPAGE), "--format", "hex", "--quiet",
                          "--pass", "env:KEY_" + key],
                         input="\n".join(lines).encode() + b"\n", stdout=subprocess.PIPE,
                         check=True).stdout
    result = {}
    for record in csv.DictReader(io.StringIO(out.decode())):
        for c in SEALED:
            if record[c]:
                result[(int(record["id"]), c)] = bytes.fromhex(record[c])
    return result


def ansi_chars(data):
    """The characters Windows gives for code page bytes: the codec's, and each byte the codec
    leaves undefined (0x98 in 1251) as the character of the same number."""
    return "".join(bytes([b]).decode("cp%d" % CODEPAGE, errors="ignore") or chr(b) for b in data)


def ansi_bytes(text):
    """The code page bytes of a text, the reverse of ansi_chars."""
    out = bytearray()
    for ch in text:
        try:
            out += ch.encode("cp%d" % CODEPAGE)
        except UnicodeEncodeError:
            if ord(ch) > 0xFF:
                raise
            out.append(ord(ch))
    return bytes(out)


def main():
    vantrel, out_dir = sys.argv[1], sys.argv[2]
    rows = fixed_rows() + generated_rows(120, seed=17)
    under = {"A": seal(vantrel, rows, "A"), "B": seal(vantrel, rows, "B")}

    # Each cell as the table holds it: a NULL, an unsealed text, or a cipher buffer.
    table = []
    for rid, name, cells in rows:
        stored = []
        for c in SEALED:
            plain, key = cells[c]
            if plain is None or isinstance(plain, Unsealed):
                stored.append(plain)
            else:
                stored.append(under[key][(rid, c)])
        table.append((rid, name, *stored))

    def text_of(value):  # a cell as a Unicode column holds it
        return ansi_chars(value) if isinstance(value, bytes) else value

    # The UTF-8 export of psql's COPY with NULL 'NULL': a NULL is the marker, and a text is quoted
    # when it is empty, is the marker, or holds a comma, a quote or a line end.
    def copy_field(value):
        if value is None:
            return "NULL"
        if value in ("", "NULL") or any(c in value for c in ',"\r\n'):
            return quoted(value)
        return value

    with open(os.path.join(out_dir, "export.csv"), "w", encoding="utf-8", newline="") as f:
        f.write(",".join(COLUMNS) + "\n")
        for rid, *cells in table:
            f.write(",".join([str(rid)] + [copy_field(text_of(v)) for v in cells]) + "\n")

    # The ANSI export: every text quoted, an empty text "" and a NULL nothing.
    with open(os.path.join(out_dir, "accounts.csv"), "wb") as f:
        f.write(b'"id","name","card","iban","notes"\r\n')
        for rid, *cells in table:
            fields = [str(rid).encode()]
            for value in cells:
                if value is None:
                    fields.append(b"")
                else:
                    raw = value if isinstance(value, bytes) else ansi_bytes(value)
                    fields.append(b'"' + raw.replace(b'"', b'""') + b'"')
            f.write(b",".join(fields) + b"\r\n")

    # The bcp -w export of the guide's view, which quotes every text itself: UTF-16LE without a
    # byte order mark, no header, tab between fields, CRLF after each row, a NULL as nothing.
    with open(os.path.join(out_dir, "accounts.dat"), "wb") as f:
        for rid, *cells in table:
            fields = [str(rid)] + [quoted(text_of(v)) for v in cells]
            f.write(("\t".join(fields) + "\r\n").encode("utf-16-le"))

    jet4.write(os.path.join(out_dir, "accounts.mdb"), "accounts",
               [("id", jet4.LONGINT)] + [(c, jet4.TEXT) for c in COLUMNS[1:]],
               [(rid, *(text_of(v) for v in cells)) for rid, *cells in table])

    plain = [[rid, name] + [cells[c][0] for c in SEALED] for rid, name, cells in rows]
    unsealed = [[rid, "name"] for rid, name, _ in rows if name == ""]
    unsealed += [[rid, c] for rid, _, cells in rows for c in SEALED
                 if isinstance(cells[c][0], Unsealed)]
    with open(os.path.join(out_dir, "plain.json"), "w", encoding="utf-8") as f:
        json.dump({"columns": COLUMNS, "rows": plain, "unsealed_empty": unsealed}, f,
                  ensure_ascii=False)


if __name__ == "__main__":
    main()
