-- The SQL functions against a real server: vectors, text and bytea columns, NULLs, every error
-- path, another code page and a parallel plan. Run by run.sh; any failed check stops the script.
\set ON_ERROR_STOP 1
\set VERBOSITY terse
SET client_min_messages = warning;

-- Runs statement, which must fail with state and a message starting with prefix; the key must
-- not appear in the message.
CREATE FUNCTION expect_error(statement text, state text, prefix text, key text DEFAULT NULL)
RETURNS void LANGUAGE plpgsql AS $$
BEGIN
  EXECUTE statement;
  RAISE EXCEPTION 'no error from: %', statement;
EXCEPTION WHEN OTHERS THEN
  IF SQLERRM LIKE 'no error from: %' THEN RAISE; END IF;
  IF SQLSTATE <> state OR left(SQLERRM, length(prefix)) <> prefix THEN
    RAISE EXCEPTION 'from %: got % "%", want % "%..."', statement, SQLSTATE, SQLERRM, state, prefix;
  END IF;
  IF key IS NOT NULL AND position(key IN SQLERRM) > 0 THEN
    RAISE EXCEPTION 'the key text is in the message of %', statement;
  END IF;
END $$;

-- Every vector record opens to its plain text (as bytea and, when it can be one, as text), and
-- every refused one gives its error.
DO $$
DECLARE r record;
BEGIN
  FOR r IN SELECT * FROM vectors WHERE error IS NULL AND NOT plain_holds_nul LOOP
    ASSERT vantrel_decrypt(r.cipher, r.key) = r.plain, r.name || ' (bytea)';
    ASSERT r.cipher_text IS NULL OR vantrel_decrypt(r.cipher_text, r.key) = r.plain,
      r.name || ' (text)';
    ASSERT vantrel_decrypt_error(r.cipher, r.key) IS NULL, r.name;
  END LOOP;
  FOR r IN SELECT * FROM vectors WHERE error IS NOT NULL LOOP
    ASSERT vantrel_decrypt_error(r.cipher, r.key) = r.error, r.name || ' (bytea)';
    ASSERT r.cipher_text IS NULL OR vantrel_decrypt_error(r.cipher_text, r.key) = r.error,
      r.name || ' (text)';
    ASSERT vantrel_try_decrypt(r.cipher, r.key) IS NULL, r.name;
    PERFORM expect_error(format('SELECT vantrel_decrypt(%L::bytea, %L)', r.cipher, r.key),
                         '22000', r.error, r.key);
  END LOOP;
  -- A plain text holding U+0000 cannot be a text value: refused, not cut short.
  FOR r IN SELECT * FROM vectors WHERE plain_holds_nul LOOP
    PERFORM expect_error(format('SELECT vantrel_decrypt(%L::bytea, %L)', r.cipher, r.key),
                         '22P05', 'The plain text holds U+0000');
    ASSERT vantrel_try_decrypt(r.cipher, r.key) IS NULL, r.name;
  END LOOP;
  ASSERT (SELECT count(*) FROM vectors WHERE error IS NULL) > 30;
  ASSERT (SELECT count(*) FROM vectors WHERE error IS NOT NULL) > 10;
END $$;

-- Text and bytea columns with a NULL and a damaged row: the migration statements of the guide.
CREATE TABLE customers (id int PRIMARY KEY, email text, email_raw bytea);
INSERT INTO customers (id, email) VALUES
  (1, vantrel_encrypt('ana@example.org', 'k€y-2019')),
  (2, vantrel_encrypt('Zoë Ñúñez <zoe@example.org>', 'k€y-2019')),
  (3, NULL),
  (4, vantrel_encrypt('', 'k€y-2019')),
  (5, 'not a cipher text');
-- The cipher buffer's bytes, as a varbinary column holds them.
UPDATE customers SET email_raw = (SELECT v.cipher FROM vectors v WHERE v.name = 'plain-length-3')
  WHERE id = 1;
DO $$
BEGIN
  ASSERT vantrel_decrypt(email, 'k€y-2019') = 'Zoë Ñúñez <zoe@example.org>'
    FROM customers WHERE id = 2;
  ASSERT vantrel_decrypt(email, 'k€y-2019') = '' FROM customers WHERE id = 4;
  ASSERT vantrel_decrypt(email_raw, 'Vantrel-10') = convert_from('\x54ae1b', 'WIN1252')
    FROM customers WHERE id = 1;
  -- The rows that do not open, listed two ways.
  ASSERT (SELECT array_agg(id ORDER BY id) FROM customers
          WHERE vantrel_try_decrypt(email, 'k€y-2019') IS NULL AND email IS NOT NULL) = '{5}';
  ASSERT (SELECT string_agg(id || ': ' || vantrel_decrypt_error(email, 'k€y-2019'), ',')
          FROM customers) LIKE '5: 0x80040000 Invalid cipher buffer length%';
END $$;
SELECT expect_error($$UPDATE customers SET email = vantrel_decrypt(email, 'k€y-2019')$$,
                    '22000', '0x80040000 Invalid cipher buffer length', 'k€y-2019');
-- A failed statement changed nothing; the try form opens what opens and keeps the rest.
UPDATE customers SET email = coalesce(vantrel_try_decrypt(email, 'k€y-2019'), email);
DO $$
BEGIN
  ASSERT (SELECT array_agg(coalesce(email, '<null>') ORDER BY id) FROM customers) =
    '{ana@example.org,"Zoë Ñúñez <zoe@example.org>",<null>,"","not a cipher text"}';
END $$;

-- NULL in gives NULL, for every function, argument and type.
DO $$
BEGIN
  ASSERT vantrel_decrypt(NULL::text, 'k') IS NULL AND vantrel_decrypt(NULL::bytea, 'k') IS NULL;
  ASSERT vantrel_decrypt('x', NULL) IS NULL AND vantrel_decrypt('x', 'k', NULL) IS NULL;
  ASSERT vantrel_try_decrypt(NULL::text, 'k') IS NULL AND vantrel_try_decrypt('\x00'::bytea, NULL) IS NULL;
  ASSERT vantrel_decrypt_error(NULL::bytea, 'k') IS NULL AND vantrel_decrypt_error('x', NULL) IS NULL;
  ASSERT vantrel_encrypt(NULL, 'k') IS NULL AND vantrel_encrypt('x', NULL) IS NULL
    AND vantrel_encrypt('x', 'k', NULL) IS NULL;
END $$;

-- Errors of the arguments stop even the try form, since they would be the same for every row.
SELECT expect_error($$SELECT vantrel_decrypt('x', 'key-1', 12345)$$, '22023', '0x80070057 The code page 12345');
SELECT expect_error($$SELECT vantrel_try_decrypt('x', 'key-1', 12345)$$, '22023', '0x80070057');
SELECT expect_error($$SELECT vantrel_decrypt_error('\x00'::bytea, 'key-1', -1)$$, '22023', '0x80070057');
SELECT expect_error($$SELECT vantrel_encrypt('x', 'key-1', -1)$$, '22023', '0x80070057');
-- A character the code page cannot hold is refused.
SELECT expect_error($$SELECT vantrel_encrypt('Привет', 'key-1')$$, '22P05', '0x80070459', 'key-1');
SELECT expect_error($$SELECT vantrel_encrypt('x', 'ключ')$$, '22P05', '0x80070459', 'ключ');
SELECT expect_error($$SELECT vantrel_try_decrypt('Привет, мир!!!!!', 'ключ')$$, '22P05', '0x80070459', 'ключ');
-- A wrong key: the component's own message, without the key.
SELECT expect_error(format('SELECT vantrel_decrypt(%L, %L)', vantrel_encrypt('secret', 'right key'),
                           'wrong key'), '22000', '0x80040000 ', 'wrong key');

-- Another code page: Cyrillic under 1251 (the cipher text as text and as the bytes of its 1251
-- form). Under 1252 the same cipher text does not give it back, and its key is refused. Windows
-- maps byte 0x98 of 1251 to U+0098, which PostgreSQL's WIN1251 lacks: a cipher text holding it is
-- sealed again, so that convert_to can take every one this test makes.
DO $$
DECLARE c text;
BEGIN
  LOOP
    c := vantrel_encrypt('Съешь же ещё этих булок', 'ключ-1251', 1251);
    EXIT WHEN strpos(c, chr(152)) = 0;
  END LOOP;
  ASSERT vantrel_decrypt(c, 'ключ-1251', 1251) = 'Съешь же ещё этих булок';
  ASSERT vantrel_decrypt(convert_to(c, 'WIN1251'), 'ключ-1251', 1251) = 'Съешь же ещё этих булок';
  c := vantrel_encrypt('Съешь', 'key-1251', 1251);
  ASSERT vantrel_try_decrypt(c, 'key-1251') IS DISTINCT FROM 'Съешь';
END $$;
SELECT expect_error(format('SELECT vantrel_decrypt(%L, %L)', vantrel_encrypt('Съешь', 'ключ-1251', 1251),
                           'ключ-1251'), '22P05', '0x80070459', 'ключ-1251');

-- The empty key text, whose all-zero key schedule anyone can try, is refused unless the session
-- asks for it; so is a key character the code page lacks, unless the session takes best fits.
SELECT expect_error($$SELECT vantrel_decrypt('x', '')$$, '22023', '0x80070057');
SELECT expect_error($$SELECT vantrel_try_decrypt('x', '')$$, '22023', '0x80070057');
SELECT expect_error($$SELECT vantrel_encrypt('x', '')$$, '22023', '0x80070057');
SET vantrel.allow_empty_key = on;
SET vantrel.lossy = on;
DO $$
BEGIN
  ASSERT vantrel_decrypt(vantrel_encrypt('open to all', ''), '') = 'open to all';
  -- Best fit: the key's Cyrillic letters all become '?', so another Cyrillic key opens it.
  ASSERT vantrel_decrypt(vantrel_encrypt('Привет €', 'ключ'), 'шифр') = '?????? €';
END $$;
RESET vantrel.allow_empty_key;
RESET vantrel.lossy;
SELECT expect_error($$SELECT vantrel_decrypt('x', '')$$, '22023', '0x80070057');

-- A parallel plan: Gather with workers that load the module, take the session's options (the key
-- needs vantrel.lossy) and open rows of their own.
SET vantrel.lossy = on;
CREATE TABLE many AS
  SELECT i, vantrel_encrypt(md5(i::text), 'parallel ключ') AS c FROM generate_series(1, 20000) i;
ANALYZE many;
SET parallel_setup_cost = 0;
SET parallel_tuple_cost = 0;
SET min_parallel_table_scan_size = 0;
SET max_parallel_workers_per_gather = 4;
DO $$
DECLARE plan json;
BEGIN
  EXECUTE $q$EXPLAIN (ANALYZE, FORMAT JSON)
    SELECT count(*) FROM many WHERE vantrel_decrypt(c, 'parallel ключ') = md5(i::text)$q$ INTO plan;
  ASSERT plan->0->'Plan'->'Plans'->0->>'Node Type' = 'Gather', plan::text;
  ASSERT (plan->0->'Plan'->'Plans'->0->>'Workers Launched')::int > 0, plan::text;
  ASSERT (SELECT count(*) FROM many WHERE vantrel_decrypt(c, 'parallel ключ') = md5(i::text)) = 20000;
  ASSERT (SELECT count(*) FROM many WHERE vantrel_try_decrypt(c, 'parallel ключ') IS NULL) = 0;
END $$;

-- A database in another encoding: values pass through the server's conversion both ways.
RESET ALL;
CREATE DATABASE latin1 ENCODING 'LATIN1' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0;
\c latin1
\i :functions
DO $$
BEGIN
  -- plain-length-2 of the vectors, whose cipher text and plain text are both Latin-1.
  ASSERT vantrel_decrypt(convert_from('\xd5463c16f24b12d9dc5ea6b96f2ceadf', 'LATIN1'), 'Vantrel-10')
    = convert_from('\xe6d3', 'LATIN1');
  ASSERT vantrel_decrypt('\xd5463c16f24b12d9dc5ea6b96f2ceadf'::bytea, 'Vantrel-10')
    = convert_from('\xe6d3', 'LATIN1');
END $$;
