#!/usr/bin/env bash
# The extension from the sqlite3 shell: .load, a round trip, NULL, the try and error forms, a blob
# cipher buffer, another code page, and errors that stop the shell with their number.
# Usage: shell_test.sh SQLITE3 EXTENSION
set -euo pipefail
sqlite3=$1 extension=${2%.so}
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

got=$("$sqlite3" -batch -bail :memory: <<SQL
.load $extension
SELECT vantrel_decrypt(vantrel_encrypt('Zoë € 1', 'k€y-1'), 'k€y-1');
SELECT quote(vantrel_decrypt(NULL, 'k')), quote(vantrel_encrypt('x', NULL)), quote(vantrel_try_decrypt('x', 'k', NULL));
SELECT quote(vantrel_try_decrypt('garbage', 'k-123456'));
SELECT vantrel_decrypt_error(x'00112233', 'k-123456');
SELECT vantrel_decrypt(x'f34ed3137828094494fef7fa37b709a2', 'Vantrel-10') = char(0x54, 0xAE, 0x1B);
SELECT vantrel_decrypt(vantrel_encrypt('Привет', 'ключ-1', 1251), 'ключ-1', 1251);
SQL
)
want="Zoë € 1
NULL|NULL|NULL
NULL
0x80040000 Invalid cipher buffer length in Skipjack decryption: 4 bytes (a cipher buffer is a multiple of 8 bytes, at least 16)
1
Привет"
[ "$got" = "$want" ] || fail "got
$got
want
$want"

for call in "vantrel_decrypt('garbage-garbage!', 'secret-key')" \
  "vantrel_encrypt('Привет', 'secret-key')" "vantrel_try_decrypt('x', 'secret-key', 12345)"; do
  if out=$("$sqlite3" -batch -bail :memory: ".load $extension" "SELECT $call;" 2>&1); then
    fail "$call did not fail: $out"
  fi
  case $out in
    *0x80040000* | *0x80070459* | *0x80070057*) ;;
    *) fail "$call: no error number in: $out" ;;
  esac
  case $out in *secret-key*) fail "$call: the key is in: $out" ;; esac
done
echo "sql.sqlite_shell: all checks passed"
