"""The Python module vantrel, against the native command-line tool (VANTREL_CLI) where both meet."""
import base64
import os
import resource
import subprocess
import sys

import pytest

import vantrel

CLI = os.environ.get("VANTREL_CLI")
KEY = "clave de prueba"


def cli(*args, stdin=b"", calls=1):
    if not CLI:
        pytest.skip("VANTREL_CLI is not set")
    for _ in range(calls):
        done = subprocess.run([CLI, *args], input=stdin, capture_output=True)
        if done.returncode == 0:
            return done.stdout
    raise AssertionError(f"vantrel {' '.join(args[:1])} failed: {done.stderr.decode()}")


def encrypt_retrying(text, key, codepage):
    # Under a double-byte code page Encriptar fails now and then, as the DLL does there (and so
    # does the CLI's encrypt, given calls=30 for that).
    for _ in range(30):
        try:
            return vantrel.encrypt(text, key, codepage=codepage)
        except vantrel.VantrelError:
            pass
    raise AssertionError(f"no cipher text under {codepage}")


@pytest.mark.parametrize(
    "text, codepage",
    [("Año nuevo, café a €100", 1252), ("", 1252), ("Привет, мир", 1251), ("日本", 932),
     ("Καλημέρα", 1253)],
)
def test_cipher_texts_cross_with_the_cli_as_str_and_bytes(text, codepage):
    key = {1251: "ключ", 932: "鍵", 1253: "κλειδί"}.get(codepage, KEY)
    env = ["--codepage", str(codepage), "--pass", "pass:" + key]
    cipher = encrypt_retrying(text, key, codepage)
    assert cli("decrypt", "--format", "text", *env, stdin=cipher.encode()).decode() == text
    from_cli = cli("encrypt", "--format", "base64", *env, text, calls=30)
    assert vantrel.decrypt(base64.b64decode(from_cli), key, codepage=codepage) == text
    assert vantrel.decrypt(bytearray(base64.b64decode(from_cli)), key, codepage) == text
    as_text = cli("decrypt", "--format", "base64", *env, stdin=from_cli)
    assert as_text.decode() == text


def test_characters_outside_the_code_page_are_refused_unless_lossy():
    # Refused with the C library's number, in a text and in a key, where two different keys
    # would otherwise become the one key "??".
    for call in (lambda: vantrel.encrypt("a\u4e2d", KEY),
                 lambda: vantrel.encrypt("secret", "\u65e5\u672c"),
                 lambda: vantrel.decrypt("x" * 16, "\u4e2d\u6587"),
                 lambda: vantrel.encrypt_many(["ok", "a\u4e2d"], KEY)):
        with pytest.raises(vantrel.VantrelError) as raised:
            call()
        assert raised.value.number == 0x80070459
        assert "lossy=True" in raised.value.description
        assert "\u65e5" not in str(raised.value) and "\u4e2d\u6587" not in str(raised.value)
    # Asked for, one "?" per UTF-16 unit and Windows's best fit where it has one, as the DLL.
    assert vantrel.decrypt(vantrel.encrypt("a\U0001F600\u0100", KEY, lossy=True), KEY) == "a??A"
    sealed = vantrel.encrypt("secret", "\u65e5\u672c", lossy=True)
    assert vantrel.decrypt(sealed, "\u4e2d\u6587", lossy=True) == "secret"


def test_each_call_key_stands_alone_and_the_empty_key_is_asked_for():
    sealed = vantrel.encrypt("hola", KEY)
    for empty in ("", "\0\0"):
        with pytest.raises(vantrel.VantrelError) as raised:
            vantrel.decrypt(sealed, empty)
        assert raised.value.number == 0x80070057
        assert "allow_empty_key=True" in raised.value.description
        with pytest.raises(vantrel.VantrelError):
            vantrel.decrypt_many([sealed], empty)
    under_empty = vantrel.encrypt("abierto", "", allow_empty_key=True)
    assert vantrel.decrypt(under_empty, "\0", allow_empty_key=True) == "abierto"
    # The empty key is the all-zero key, never an earlier call's.
    with pytest.raises(vantrel.VantrelError) as raised:
        vantrel.decrypt_many([under_empty, sealed], "", allow_empty_key=True, jobs=1)
    assert raised.value.index == 1


def test_errors_carry_number_and_description():
    cipher = vantrel.encrypt("hola", KEY)
    with pytest.raises(vantrel.VantrelError) as raised:
        vantrel.decrypt(cipher, "otra clave")
    assert raised.value.number == 0x80040000
    assert raised.value.description == "Incorrect size descriptor in Skipjack decryption"
    assert raised.value.index is None
    assert "0x80040000" in str(raised.value)
    with pytest.raises(vantrel.VantrelError) as raised:
        vantrel.decrypt("too short", KEY)
    assert raised.value.number == 0x80040000
    assert raised.value.description.startswith("Invalid cipher buffer length")


def test_a_double_byte_encrypt_failure_says_what_to_do():
    # Under 949 a long text's cipher text almost never comes through the code page.
    with pytest.raises(vantrel.VantrelError) as raised:
        vantrel.encrypt("a" * 256, KEY, codepage=949)
    assert raised.value.number == 0x80040000
    assert "encrypting" in raised.value.description
    assert "Encrypt again" in raised.value.description


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda: vantrel.encrypt("x", KEY, codepage=65001), ValueError),
        (lambda: vantrel.decrypt_many([], KEY, codepage=437), ValueError),
        (lambda: vantrel.decrypt_many([], KEY, errors="ignore"), ValueError),
        (lambda: vantrel.decrypt_many([], KEY, jobs=0), ValueError),
        (lambda: vantrel.decrypt_many([], KEY, jobs=257), ValueError),
        (lambda: vantrel.encrypt_many(["x"], KEY, jobs=100000), ValueError),
        (lambda: vantrel.encrypt(b"x", KEY), TypeError),
        (lambda: vantrel.decrypt("x" * 16, None), TypeError),
        (lambda: vantrel.decrypt_many(["x" * 16, 7], KEY), TypeError),
        (lambda: vantrel.decrypt_many("abc", KEY), TypeError),
        (lambda: vantrel.encrypt_many(b"abc", KEY), TypeError),
    ],
)
def test_bad_arguments_are_refused(call, error):
    with pytest.raises(error):
        call()


def cp1252_bytes(text):
    # Windows keeps the five bytes that Python's cp1252 codec leaves out as the same code points.
    return bytes(ord(c) if ord(c) in (0x81, 0x8D, 0x8F, 0x90, 0x9D) else c.encode("cp1252")[0]
                 for c in text)


# A cipher text as its characters, or as the code page's cipher buffer (which takes the byte path).
CIPHER_FORMS = {"str": lambda c: c, "bytes": cp1252_bytes,
                "bytearray": lambda c: bytearray(cp1252_bytes(c))}


@pytest.mark.parametrize("form", CIPHER_FORMS)
@pytest.mark.parametrize("jobs", [1, 3, None])
def test_decrypt_many_keeps_order_and_reports_failures(jobs, form):
    plains = [f"valor {i} – ñ" for i in range(500)]
    ciphers = [vantrel.encrypt(p, KEY) for p in plains]
    ciphers[7] = ciphers[7][:-3]  # not a whole number of blocks: refused
    ciphers[300] = vantrel.encrypt("otra", "otra clave")  # another key
    ciphers = [CIPHER_FORMS[form](c) for c in ciphers]
    expected = list(plains)
    expected[7] = expected[300] = None
    assert vantrel.decrypt_many(ciphers, KEY, jobs=jobs, errors="none") == expected
    with pytest.raises(vantrel.VantrelError) as raised:
        vantrel.decrypt_many(iter(ciphers), KEY, jobs=jobs)
    assert raised.value.index == 7
    assert raised.value.description.startswith("Invalid cipher buffer length")
    assert vantrel.decrypt_many(iter([]), KEY) == []


def opened_alone(cipher, codepage):
    try:
        return vantrel.decrypt(cipher, KEY, codepage=codepage)
    except vantrel.VantrelError as e:
        return (e.number, e.description)


@pytest.mark.parametrize("codepage, plains", [
    # Results of every str kind: ASCII, Latin-1, wider, empty, and a byte Windows leaves unmapped.
    (1252, ["ascii", "café", "a €5", "", "\x81x\xff", "Año nuevo, café a €100 y más: " * 3]),
    (1251, ["Привет, мир", "ascii", ""]),
    (1253, ["Καλημέρα", "ok"]),
])
def test_decrypt_many_gives_each_str_cipher_text_what_decrypt_gives(codepage, plains):
    ciphers = [vantrel.encrypt(p, KEY, codepage=codepage) for p in plains]
    # Characters the code page has no byte of its own for, of one, two and four bytes in a str:
    # the code page's conversion decides, as for decrypt.
    first = ciphers[0]
    ciphers += [first[:-1] + "Ā", "\x80" + first[1:], first[:-1] + "😀", "Ā" * 16]
    opened = vantrel.decrypt_many(ciphers * 20, KEY, codepage=codepage, jobs=3, errors="return")
    got = [(r.number, r.description) if isinstance(r, vantrel.VantrelError) else r for r in opened]
    assert got == [opened_alone(c, codepage) for c in ciphers] * 20
    assert got[:len(plains)] == plains


def test_decrypt_many_takes_cipher_buffers_of_the_code_page():
    # The buffers from the CLI: Python's own cp1251 codec lacks bytes that Windows maps.
    ciphers = [encrypt_retrying("Привет", "ключ", 1251) for _ in range(3)]
    buffers = [cli("encrypt", "--codepage", "1251", "--format", "raw", "--pass", "pass:ключ",
                   "Привет") for _ in range(3)]
    assert vantrel.decrypt_many(buffers, "ключ", codepage=1251) == ["Привет"] * 3
    assert vantrel.decrypt_many(ciphers + buffers, "ключ", codepage=1251, jobs=2) == ["Привет"] * 6


def test_encrypt_many_gives_what_decrypt_many_opens():
    texts = [f"texto {i}" for i in range(200)] + [""]
    ciphers = vantrel.encrypt_many(texts, KEY, jobs=4)
    assert len(set(ciphers)) == len(texts)
    assert vantrel.decrypt_many(ciphers, KEY, jobs=2) == texts
    assert vantrel.encrypt_many(["x"], KEY, codepage=1251, errors="none")[0] is not None


def test_none_passes_through_and_errors_return_puts_the_error_in_place():
    ciphers = vantrel.encrypt_many(["uno", None, ""], KEY)
    assert ciphers[1] is None
    ciphers += [None, vantrel.encrypt("otra", "otra clave")]
    opened = vantrel.decrypt_many(ciphers, KEY, jobs=2, errors="return")
    assert opened[:4] == ["uno", None, "", None]
    error = opened[4]
    assert isinstance(error, vantrel.VantrelError)
    assert (error.number, error.index) == (0x80040000, 4)
    assert error.description == "Incorrect size descriptor in Skipjack decryption"
    with pytest.raises(vantrel.VantrelError) as raised:
        vantrel.decrypt_many(ciphers, KEY)
    assert raised.value.index == 4


def test_a_list_of_keys_opens_each_value_under_the_first_that_opens_it():
    ciphers = [vantrel.encrypt("de A", "clave A"), None, vantrel.encrypt("de B", "clave B")]
    expected = ["de A", None, "de B"]
    assert vantrel.decrypt_many(ciphers, ["clave A", "clave B"], jobs=2) == expected
    assert vantrel.decrypt_many(ciphers, ("clave B", "clave A"), strict_keys=True) == expected
    # The same key twice: every value opens under both, which strict_keys refuses.
    twice = vantrel.decrypt_many(ciphers, ["clave A", "clave A"], strict_keys=True,
                                 errors="return")
    assert twice[0].description.startswith("the cipher text opens under key 1 and key 2")
    assert twice[0].index == 0 and twice[1] is None
    assert vantrel.decrypt_many(ciphers, ["clave A"], errors="none") == ["de A", None, None]
    for call in (lambda: vantrel.encrypt_many(["x"], ["clave A", "clave B"]),
                 lambda: vantrel.decrypt_many(ciphers, "clave A", strict_keys=True),
                 lambda: vantrel.decrypt_many(ciphers, [])):
        with pytest.raises((TypeError, ValueError)):
            call()


def test_decrypt_csv_streams_columns_under_keys_between_paths_and_files(tmp_path):
    # The cipher texts' characters, as a Unicode column exports them, quoted as CSV quotes.
    a, b = ('"' + vantrel.encrypt(p, k).replace('"', '""') + '"'
            for p, k in (("plain a", "clave A"), ("plain, b", "clave B")))
    src = tmp_path / "export.csv"
    src.write_bytes(f"id,x,y\r\n1,{a},{b}\r\n2,,NULL\r\n3,{b},not a cipher\r\n".encode())
    dst = tmp_path / "plain.csv"
    summary = vantrel.decrypt_csv(src, dst, ["x", "y"], ["clave A", "clave B"], format="text",
                                  null="NULL", id_column="id", on_error="keep", jobs=2)
    assert dst.read_bytes() == (
        b'id,x,y\r\n1,plain a,"plain, b"\r\n2,,NULL\r\n3,"plain, b",not a cipher\r\n')
    assert [(c["name"], c["values"], c["opened"], c["empty"], c["failed"])
            for c in summary["columns"]] == [("x", 3, [1, 1], 1, 0), ("y", 3, [0, 1], 1, 1)]
    # A cipher text may hold a line break: record 3 starts a line further down then.
    line = src.read_bytes().split(b"\r\n3,")[0].count(b"\n") + 2
    assert summary["failures"] == [{"record": 3, "line": line, "column": "y", "id": "3",
                                    "number": 0x80040000, "description": summary["failures"][0][
                                        "description"]}]
    assert "Invalid cipher buffer length" in summary["failures"][0]["description"]

    # On a stop the destination path stays as it was, and no partial file is left.
    dst.write_bytes(b"kept")
    with pytest.raises(vantrel.VantrelError) as raised:
        vantrel.decrypt_csv(str(src), str(dst), "y", "clave B", format="text", null="NULL")
    assert f"stopped at record 3, line {line}" in str(raised.value)
    assert dst.read_bytes() == b"kept"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["export.csv", "plain.csv"]

    # Binary file objects, and lines.
    import io
    out = io.BytesIO()
    hexed = cli("encrypt", "--format", "hex", "--pass", "pass:clave A", "plain a")
    lines = vantrel.decrypt_lines(io.BytesIO(hexed.strip() + b"\n\n"), out, "clave A", format="hex")
    assert out.getvalue() == b"plain a\n\n"
    assert lines["columns"][0]["empty"] == 1
    with pytest.raises(TypeError):
        vantrel.decrypt_lines(io.StringIO("x"), io.BytesIO(), "clave A")


def test_version_and_memoryview_cipher_buffers():
    assert vantrel.__version__.count(".") == 2
    buffer = cli("encrypt", "--format", "raw", "--pass", f"pass:{KEY}", "vista")
    assert vantrel.decrypt_many([memoryview(buffer)], KEY) == ["vista"]
    assert vantrel.decrypt(memoryview(bytearray(buffer)), KEY) == "vista"


def test_rekey_csv_and_lines_seal_what_opens_under_the_new_key(tmp_path):
    import io
    a = vantrel.encrypt("de A", "clave A")
    src = io.BytesIO(("id,x\r\n1," + '"' + a.replace('"', '""') + '"' + "\r\n2,\r\n3,roto\r\n")
                     .encode())
    out = io.BytesIO()
    summary = vantrel.rekey_csv(src, out, "x", ["clave B", "clave A"], "clave N", format="text",
                                on_error="keep")
    assert [(c["opened"], c["empty"], c["failed"]) for c in summary["columns"]] == [([0, 1], 1, 1)]
    import csv
    rows = list(csv.reader(io.StringIO(out.getvalue().decode())))
    assert vantrel.decrypt(rows[1][1], "clave N") == "de A" and rows[2:] == [["2", ""], ["3", "roto"]]

    lines = tmp_path / "lines.txt"
    lines.write_bytes(cli("encrypt", "--format", "base64", "--pass", "pass:clave A", "una"))
    vantrel.rekey_lines(lines, tmp_path / "new.txt", "clave A", "clave N")
    assert vantrel.decrypt(base64.b64decode((tmp_path / "new.txt").read_bytes()), "clave N") == "una"
    with pytest.raises(TypeError):
        vantrel.rekey_lines(lines, io.BytesIO(), "clave A", ["clave N"])


# A child that seals and opens under a limit of threads, and says what it got.
LIMITED = """
import sys, vantrel
plains = [f"valor {i} – ñ €" for i in range(int(sys.argv[1]))]
try:
    ciphers = vantrel.encrypt_many(plains, "clave", jobs=16)
    assert vantrel.decrypt_many(ciphers, "clave", jobs=256) == plains
    assert vantrel.decrypt_many(ciphers, ["otra", "clave"], jobs=16) == plains
    print("opened")
except vantrel.VantrelError as e:
    print(hex(e.number), e.index, e.description)
"""


def run_limited(values, nproc):
    def limit():
        # Root is held to no process limit: a user of its own, with nothing else running.
        if os.geteuid() == 0:
            os.setgid(54321)
            os.setuid(54321)
        resource.setrlimit(resource.RLIMIT_NPROC, (nproc, nproc))
    done = subprocess.run([sys.executable, "-c", LIMITED, str(values)], preexec_fn=limit,
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return done.stdout.strip()


@pytest.mark.parametrize("threads", [0, 2])
def test_many_value_calls_go_on_with_the_threads_that_start(threads):
    if threads and os.geteuid() != 0:
        pytest.skip("the threads of another user count against the limit")
    # The limit counts this process too.
    assert run_limited(2000, nproc=threads + 1) == "opened"

