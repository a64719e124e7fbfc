# Types of the extension module vantrel, installed as the stub-only package vantrel-stubs, which
# type checkers read for a module that is a single .so.
import os
from collections.abc import Iterable
from typing import BinaryIO, Final, Literal, TypedDict, overload

__version__: Final[str]
DEFAULT_CODEPAGE: Final[int]
CODEPAGES: Final[tuple[int, ...]]

class VantrelError(Exception):
    # The raised error's number, e.g. 0x80040000.
    number: int
    description: str
    # The value's position in the many-value and streaming calls, else None.
    index: int | None

# A cipher text as its characters (str) or as the cipher buffer in the code page.
_Cipher = str | bytes | bytearray | memoryview
# One key, or a list or tuple of keys tried in their order.
_Keys = str | list[str] | tuple[str, ...]
# A path, or a binary file open for reading or writing.
_Source = str | bytes | os.PathLike[str] | os.PathLike[bytes] | BinaryIO
_Column = str | int
_Format = Literal["base64", "hex", "text", "json"]
_OnError = Literal["stop", "blank", "keep"]
_InputEncoding = Literal["utf-8", "utf-16le", "ansi"]

class _ColumnSummary(TypedDict):
    name: str
    values: int
    opened: list[int]
    empty: int
    failed: int

class _Failure(TypedDict):
    record: int
    line: int
    column: str
    id: str
    number: int
    description: str

class _Summary(TypedDict):
    records: int
    values: int
    failed: int
    columns: list[_ColumnSummary]
    failures: list[_Failure]

def encrypt(
    text: str,
    key: str,
    codepage: int = 1252,
    *,
    lossy: bool = False,
    allow_empty_key: bool = False,
) -> str: ...
def decrypt(
    cipher: _Cipher,
    key: str,
    codepage: int = 1252,
    *,
    lossy: bool = False,
    allow_empty_key: bool = False,
) -> str: ...
@overload
def decrypt_many(
    ciphers: Iterable[_Cipher | None],
    key: _Keys,
    codepage: int = 1252,
    jobs: int | None = None,
    errors: Literal["raise", "none"] = "raise",
    *,
    lossy: bool = False,
    allow_empty_key: bool = False,
    strict_keys: bool = False,
) -> list[str | None]: ...
@overload
def decrypt_many(
    ciphers: Iterable[_Cipher | None],
    key: _Keys,
    codepage: int,
    jobs: int | None,
    errors: Literal["return"],
    *,
    lossy: bool = False,
    allow_empty_key: bool = False,
    strict_keys: bool = False,
) -> list[str | VantrelError | None]: ...
@overload
def decrypt_many(
    ciphers: Iterable[_Cipher | None],
    key: _Keys,
    codepage: int = 1252,
    jobs: int | None = None,
    *,
    errors: Literal["return"],
    lossy: bool = False,
    allow_empty_key: bool = False,
    strict_keys: bool = False,
) -> list[str | VantrelError | None]: ...
@overload
def encrypt_many(
    texts: Iterable[str | None],
    key: str,
    codepage: int = 1252,
    jobs: int | None = None,
    errors: Literal["raise", "none"] = "raise",
    *,
    lossy: bool = False,
    allow_empty_key: bool = False,
) -> list[str | None]: ...
@overload
def encrypt_many(
    texts: Iterable[str | None],
    key: str,
    codepage: int,
    jobs: int | None,
    errors: Literal["return"],
    *,
    lossy: bool = False,
    allow_empty_key: bool = False,
) -> list[str | VantrelError | None]: ...
@overload
def encrypt_many(
    texts: Iterable[str | None],
    key: str,
    codepage: int = 1252,
    jobs: int | None = None,
    *,
    errors: Literal["return"],
    lossy: bool = False,
    allow_empty_key: bool = False,
) -> list[str | VantrelError | None]: ...
def decrypt_csv(
    src: _Source,
    dst: _Source,
    columns: _Column | Iterable[_Column],
    keys: _Keys,
    *,
    codepage: int = 1252,
    format: _Format = "base64",
    no_header: bool = False,
    null: str | None = None,
    delimiter: str = ",",
    id_column: _Column | None = None,
    on_error: _OnError = "stop",
    strict_keys: bool = False,
    input_encoding: _InputEncoding = "utf-8",
    jobs: int | None = None,
    lossy: bool = False,
    allow_empty_key: bool = False,
) -> _Summary: ...
def decrypt_lines(
    src: _Source,
    dst: _Source,
    keys: _Keys,
    *,
    codepage: int = 1252,
    format: _Format = "base64",
    plain_format: Literal["raw", "json"] = "raw",
    on_error: _OnError = "stop",
    strict_keys: bool = False,
    input_encoding: _InputEncoding = "utf-8",
    jobs: int | None = None,
    lossy: bool = False,
    allow_empty_key: bool = False,
) -> _Summary: ...
def rekey_csv(
    src: _Source,
    dst: _Source,
    columns: _Column | Iterable[_Column],
    keys: _Keys,
    new_key: str,
    *,
    codepage: int = 1252,
    format: _Format = "base64",
    no_header: bool = False,
    null: str | None = None,
    delimiter: str = ",",
    id_column: _Column | None = None,
    on_error: _OnError = "stop",
    strict_keys: bool = False,
    input_encoding: _InputEncoding = "utf-8",
    jobs: int | None = None,
    lossy: bool = False,
    allow_empty_key: bool = False,
) -> _Summary: ...
def rekey_lines(
    src: _Source,
    dst: _Source,
    keys: _Keys,
    new_key: str,
    *,
    codepage: int = 1252,
    format: _Format = "base64",
    on_error: _OnError = "stop",
    strict_keys: bool = False,
    input_encoding: _InputEncoding = "utf-8",
    jobs: int | None = None,
    lossy: bool = False,
    allow_empty_key: bool = False,
) -> _Summary: ...
