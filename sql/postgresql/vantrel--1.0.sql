-- The functions of the vantrel extension. Opening a value depends on its arguments alone, so the
-- decrypting functions are IMMUTABLE; each backend and parallel worker keeps contexts of its own.
-- A call costs a few microseconds, about a hundred operators, which the planner weighs when it
-- considers a parallel plan.
\echo Use "CREATE EXTENSION vantrel" to load this file. \quit

CREATE FUNCTION vantrel_decrypt(cipher text, key text, codepage integer DEFAULT 1252)
RETURNS text AS 'MODULE_PATHNAME', 'vantrel_pg_decrypt_text'
LANGUAGE C STRICT IMMUTABLE PARALLEL SAFE COST 100;

CREATE FUNCTION vantrel_decrypt(cipher bytea, key text, codepage integer DEFAULT 1252)
RETURNS text AS 'MODULE_PATHNAME', 'vantrel_pg_decrypt_bytea'
LANGUAGE C STRICT IMMUTABLE PARALLEL SAFE COST 100;

-- NULL where the value does not open; a refused key or code page still stops the statement.
CREATE FUNCTION vantrel_try_decrypt(cipher text, key text, codepage integer DEFAULT 1252)
RETURNS text AS 'MODULE_PATHNAME', 'vantrel_pg_try_decrypt_text'
LANGUAGE C STRICT IMMUTABLE PARALLEL SAFE COST 100;

CREATE FUNCTION vantrel_try_decrypt(cipher bytea, key text, codepage integer DEFAULT 1252)
RETURNS text AS 'MODULE_PATHNAME', 'vantrel_pg_try_decrypt_bytea'
LANGUAGE C STRICT IMMUTABLE PARALLEL SAFE COST 100;

-- The error a value raises ("0x80040000 ..."), NULL where it opens: lists the rows that do not.
CREATE FUNCTION vantrel_decrypt_error(cipher text, key text, codepage integer DEFAULT 1252)
RETURNS text AS 'MODULE_PATHNAME', 'vantrel_pg_decrypt_error_text'
LANGUAGE C STRICT IMMUTABLE PARALLEL SAFE COST 100;

CREATE FUNCTION vantrel_decrypt_error(cipher bytea, key text, codepage integer DEFAULT 1252)
RETURNS text AS 'MODULE_PATHNAME', 'vantrel_pg_decrypt_error_bytea'
LANGUAGE C STRICT IMMUTABLE PARALLEL SAFE COST 100;

-- Each sealing draws new random values, so equal inputs give different cipher texts.
CREATE FUNCTION vantrel_encrypt(plain text, key text, codepage integer DEFAULT 1252)
RETURNS text AS 'MODULE_PATHNAME', 'vantrel_pg_encrypt'
LANGUAGE C STRICT VOLATILE PARALLEL SAFE COST 200;
