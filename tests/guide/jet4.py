"""A minimal Access 2000 (Jet 4) file writer: one user table of 32-bit integer and text columns.

Nothing on Debian writes Access files, so the migration guide's test makes its own: a database
page, a page of usage maps, the system catalog MSysObjects and the user table, each a table
definition page followed by data pages. Text is stored as UCS-2 (little endian), or in Jet 4's
compressed form where that is shorter, as Access stores a column with Unicode compression (its
default); a None is a NULL (its bit cleared in the row's null mask) and "" an empty text (the bit
set, no bytes). No indexes, no memo pages: each row fits in a data page.
"""

import struct

PAGE = 4096
LONGINT, TEXT, INT, OLE = 0x04, 0x0A, 0x03, 0x0B
FIXED_SIZE = {LONGINT: 4, INT: 2}
TEXT_BYTES = 510  # 255 characters
GENERAL_SORT = 0x0409
# The database page's key field holds this when the file is not encrypted (the field is masked).
NOT_ENCRYPTED = 0x4EBC8AFB


def _text_bytes(text):
    """A text as Jet 4 stores it in a compressed column: after FF FE, runs of characters below
    U+0100 one byte each and runs of the others two, a 00 byte switching between them; plain
    UCS-2 when that is no longer, or when a character's low byte is 00 (it would read as a
    switch)."""
    plain = text.encode("utf-16-le")
    if any(ord(ch) & 0xFF == 0 for ch in text):
        return plain
    out, narrow = bytearray(b"\xff\xfe"), True
    for ch in text:
        if (ord(ch) < 0x100) != narrow:
            out.append(0)
            narrow = not narrow
        out += bytes([ord(ch)]) if narrow else ch.encode("utf-16-le")
    return bytes(out) if len(out) < len(plain) else plain


def _page(data):
    assert len(data) <= PAGE, len(data)
    return bytes(data) + bytes(PAGE - len(data))


def _database_page():
    page = bytearray(PAGE)
    page[0:4] = b"\x00\x01\x00\x00"
    page[4:20] = b"Standard Jet DB\x00"
    struct.pack_into("<I", page, 0x14, 1)  # Jet 4
    struct.pack_into("<H", page, 0x3C, 1252)
    struct.pack_into("<I", page, 0x3E, NOT_ENCRYPTED)
    struct.pack_into("<I", page, 0x6E, GENERAL_SORT)
    return bytes(page)


def _data_page(owner, rows):
    """A data page of table definition page `owner`, rows stored from the end of the page."""
    offsets, body, end = [], b"", PAGE
    for row in rows:
        end -= len(row)
        offsets.append(end)
        body = row + body
    header = struct.pack("<BBHII", 0x01, 0x01, 0, owner, 0) + struct.pack("<H", len(rows))
    header += b"".join(struct.pack("<H", o) for o in offsets)
    free = end - len(header)
    if free < 0:
        raise ValueError("rows do not fit in one page")
    header = header[:2] + struct.pack("<H", free) + header[4:]
    return header + bytes(free) + body


def _usage_map(pages):
    """A type 0 usage map: the pages given, from page 0."""
    bits = bytearray(64)
    for p in pages:
        bits[p // 8] |= 1 << (p % 8)
    return struct.pack("<BI", 0, 0) + bytes(bits)


class Table:
    def __init__(self, name, columns, system=False):
        self.name, self.columns, self.system = name, columns, system  # columns: [(name, type)]
        self.rows = []

    def row_bytes(self, values):
        """One row: column count, fixed columns, variable columns, their offsets, the null mask."""
        fixed = [(i, t) for i, (_, t) in enumerate(self.columns) if t in FIXED_SIZE]
        var = [(i, t) for i, (_, t) in enumerate(self.columns) if t not in FIXED_SIZE]
        n = len(self.columns)
        mask = bytearray((n + 7) // 8)
        out = bytearray(struct.pack("<H", n))
        for i, t in fixed:
            v = values[i]
            if v is not None:
                mask[i // 8] |= 1 << (i % 8)
            out += struct.pack("<i" if t == LONGINT else "<h", v or 0)
        offsets = []
        for i, t in var:
            offsets.append(len(out))
            v = values[i]
            if v is not None:
                assert t == TEXT, "only NULLs in a long value column"
                mask[i // 8] |= 1 << (i % 8)
                data = _text_bytes(v)
                if len(v) > TEXT_BYTES // 2:
                    raise ValueError(f"{self.columns[i][0]}: more than 255 characters")
                out += data
        out += struct.pack("<H", len(out))  # the end of the variable columns
        out += b"".join(struct.pack("<H", o) for o in reversed(offsets))
        out += struct.pack("<H", len(var)) + mask
        return bytes(out)

    def definition(self, used_map, free_map):
        """The table definition page: its header, the table block, the columns and their names."""
        fixed_offset, var_number, cols, names = 0, 0, b"", b""
        for number, (name, t) in enumerate(self.columns):
            if t in FIXED_SIZE:
                flags, offset_f, offset_v, size = 0x03, fixed_offset, 0, FIXED_SIZE[t]
                fixed_offset += size
                misc, compressed = 0, 0
            else:
                flags, offset_f, offset_v = 0x02, 0, var_number
                size, misc = (TEXT_BYTES, GENERAL_SORT) if t == TEXT else (0, 0)
                compressed = 0x01 if t == TEXT else 0
                var_number += 1
            cols += struct.pack("<BIHHHHHBBIHH", t, 0, number, offset_v, number, misc, 0, flags,
                                compressed, 0, offset_f, size)
            encoded = name.encode("utf-16-le")
            names += struct.pack("<H", len(encoded)) + encoded
        n = len(self.columns)
        block = struct.pack("<IIIIB3sI8sBHHHIIII", 0, 0, len(self.rows), 0, 1, b"", 0, b"",
                            0x53 if self.system else 0x4E, n, var_number, n, 0, 0, used_map,
                            free_map)
        body = block + cols + names + b"\xff\xff"
        body = struct.pack("<I", len(body)) + body[4:]
        page = struct.pack("<BBHI", 0x02, 0x01, 0, 0) + body
        page = page[:2] + struct.pack("<H", PAGE - len(page) - 8) + page[4:]
        return page


def write(path, table_name, columns, rows):
    """Writes an Access 2000 file holding one table `table_name` of `columns` [(name, type)] with
    `rows` (tuples; None is NULL), readable by mdb-tables and mdb-export."""
    catalog = Table("MSysObjects", [("Id", LONGINT), ("ParentId", LONGINT), ("Name", TEXT),
                                    ("Type", INT), ("Flags", LONGINT), ("LvProp", OLE)],
                    system=True)
    user = Table(table_name, columns)
    # Pages: 0 database, 1 usage maps, 2 catalog definition, 3 catalog data, 4 user definition,
    # 5.. user data.
    catalog.rows = [(2, 0, "MSysObjects", 1, -2147483646, None), (4, 0, table_name, 1, 0, None)]
    user_pages, page_rows, size = [], [], 0
    for values in rows:
        row = user.row_bytes(values)
        if page_rows and size + len(row) + 2 > PAGE - 14 - 64:
            user_pages.append(page_rows)
            page_rows, size = [], 0
        page_rows.append(row)
        size += len(row) + 2
    user_pages.append(page_rows)
    user.rows = list(rows)
    data_numbers = list(range(5, 5 + len(user_pages)))
    maps = [_usage_map([3]), _usage_map([]), _usage_map(data_numbers), _usage_map([])]
    pages = [_database_page(), _data_page(0, maps),
             _page(catalog.definition(1 << 8 | 0, 1 << 8 | 1)),
             _data_page(2, [catalog.row_bytes(r) for r in catalog.rows]),
             _page(user.definition(1 << 8 | 2, 1 << 8 | 3))]
    pages += [_data_page(4, p) for p in user_pages]
    with open(path, "wb") as f:
        f.write(b"".join(pages))
