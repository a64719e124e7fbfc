/* The PostgreSQL functions vantrel_decrypt, vantrel_try_decrypt, vantrel_decrypt_error and
 * vantrel_encrypt over libvantrel. They translate values and errors; every rule about keys, code
 * pages and cipher texts is the library's. */
/* The server's headers need postgres.h before any other. */
// clang-format off
#include <postgres.h>
#include <fmgr.h>
#include <mb/pg_wchar.h>
#include <utils/builtins.h>
#include <utils/guc.h>
// clang-format on

#include <string.h>

#include "vantrel.h"

PG_MODULE_MAGIC;

PG_FUNCTION_INFO_V1(vantrel_pg_decrypt_text);
PG_FUNCTION_INFO_V1(vantrel_pg_decrypt_bytea);
PG_FUNCTION_INFO_V1(vantrel_pg_try_decrypt_text);
PG_FUNCTION_INFO_V1(vantrel_pg_try_decrypt_bytea);
PG_FUNCTION_INFO_V1(vantrel_pg_decrypt_error_text);
PG_FUNCTION_INFO_V1(vantrel_pg_decrypt_error_bytea);
PG_FUNCTION_INFO_V1(vantrel_pg_encrypt);

void _PG_init(void);

/* A plain text holding U+0000, which a PostgreSQL text cannot hold; not a library number. */
#define PLAIN_HOLDS_NUL 1

static bool lossy = false;
static bool allow_empty_key = false;

void _PG_init(void) {
  DefineCustomBoolVariable("vantrel.lossy",
                           "Characters the code page cannot represent become its '?' or best fit, "
                           "as the DLL does, instead of being refused.",
                           NULL, &lossy, false, PGC_USERSET, 0, NULL, NULL, NULL);
  DefineCustomBoolVariable("vantrel.allow_empty_key",
                           "The empty key text is accepted (the all-zero key schedule of a fresh "
                           "DLL object) instead of being refused.",
                           NULL, &allow_empty_key, false, PGC_USERSET, 0, NULL, NULL, NULL);
  MarkGUCPrefixReserved("vantrel");
}

/* Contexts of this backend, one per code page and flags: making one is not free. Each backend
 * and each parallel worker is a process of its own, so the cache is never shared. */
typedef struct cached_context {
  unsigned codepage;
  unsigned flags;
  vantrel_ctx* ctx;
} cached_context;

enum { kMaxContexts = 16 };
static cached_context contexts[kMaxContexts];
static int context_count = 0;

static void raise_library_error(int32_t error, const char* message) pg_attribute_noreturn();

static int sqlstate_of(int32_t error) {
  switch (error) {
    case VANTREL_E_OUT_OF_MEMORY:
      return ERRCODE_OUT_OF_MEMORY;
    case VANTREL_E_NO_MAPPING:
      return ERRCODE_UNTRANSLATABLE_CHARACTER;
    case VANTREL_E_OVERFLOW:
      return ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE;
    case VANTREL_E_INVALID_ARG:
    case VANTREL_E_OUT_OF_RANGE:
      return ERRCODE_INVALID_PARAMETER_VALUE;
    default:
      return ERRCODE_DATA_EXCEPTION;
  }
}

static void raise_library_error(int32_t error, const char* message) {
  ereport(ERROR, (errcode(sqlstate_of(error)), errmsg("0x%08x %s", (uint32)error, message)));
}

static unsigned codepage_argument(FunctionCallInfo fcinfo, int arg) {
  int32 codepage = PG_GETARG_INT32(arg);
  if (codepage < 0)
    raise_library_error(VANTREL_E_INVALID_ARG, "The code page must not be negative");
  return (unsigned)codepage;
}

/* The context for a code page under the session's options. */
static vantrel_ctx* context_for(unsigned codepage) {
  unsigned flags =
      (lossy ? VANTREL_CTX_LOSSY : 0) | (allow_empty_key ? VANTREL_CTX_ALLOW_EMPTY_KEY : 0);
  for (int i = 0; i < context_count; ++i)
    if (contexts[i].codepage == codepage && contexts[i].flags == flags) return contexts[i].ctx;
  int32_t error = 0;
  vantrel_ctx* ctx = vantrel_ctx_new_ex(codepage, flags, &error);
  if (ctx == NULL) {
    if (error == VANTREL_E_OUT_OF_MEMORY)
      ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
    ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("0x%08x The code page %u is not supported", (uint32)error, codepage)));
  }
  if (context_count == kMaxContexts) {
    /* A session that cycles through many code pages keeps the latest ones. */
    vantrel_ctx_free(contexts[0].ctx);
    memmove(&contexts[0], &contexts[1], sizeof contexts[0] * (kMaxContexts - 1));
    --context_count;
  }
  contexts[context_count].codepage = codepage;
  contexts[context_count].flags = flags;
  contexts[context_count].ctx = ctx;
  ++context_count;
  return ctx;
}

/* A text argument as UTF-8, the library's form; the pointer may be the value's own bytes. */
static const char* utf8_of(text* value, size_t* len) {
  const char* server = VARDATA_ANY(value);
  int n = (int)VARSIZE_ANY_EXHDR(value);
  char* utf8 = pg_server_to_any(server, n, PG_UTF8);
  *len = utf8 == server ? (size_t)n : strlen(utf8);
  return utf8;
}

/* Valid UTF-8 (the server's conversion checked it) as UTF-16 code units. Decoded here rather
 * than through the server's helpers, a call per character, which cost as much as the cipher. */
static uint16_t* utf16_of(const char* utf8, size_t len, size_t* out_len) {
  uint16_t* out = palloc(sizeof(uint16_t) * (len + 1));
  size_t k = 0;
  const unsigned char* p = (const unsigned char*)utf8;
  const unsigned char* end = p + len;
  while (p < end) {
    uint32_t c = *p++;
    if (c < 0x80) {
      out[k++] = (uint16_t)c;
    } else if (c < 0xE0) {
      out[k++] = (uint16_t)(((c & 0x1F) << 6) | (p[0] & 0x3F));
      p += 1;
    } else if (c < 0xF0) {
      out[k++] = (uint16_t)(((c & 0x0F) << 12) | ((p[0] & 0x3F) << 6) | (p[1] & 0x3F));
      p += 2;
    } else {
      c = ((c & 0x07) << 18) | ((p[0] & 0x3F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
      p += 3;
      c -= 0x10000;
      out[k++] = (uint16_t)(0xD800 | (c >> 10));
      out[k++] = (uint16_t)(0xDC00 | (c & 0x3FF));
    }
  }
  *out_len = k;
  return out;
}

/* UTF-16 code units as a text of the server's encoding. A lone surrogate or U+0000 cannot be a
 * PostgreSQL text; false then. */
static bool text_of_utf16(const uint16_t* units, size_t len, text** result) {
  text* value = palloc(VARHDRSZ + len * 3 + 1);
  unsigned char* start = (unsigned char*)VARDATA(value);
  unsigned char* q = start;
  for (size_t i = 0; i < len; ++i) {
    uint32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < len && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00u);
    } else if (c == 0 || (c >= 0xD800 && c <= 0xDFFF)) {
      pfree(value);
      return false;
    }
    if (c < 0x80) {
      *q++ = (unsigned char)c;
    } else if (c < 0x800) {
      *q++ = (unsigned char)(0xC0 | (c >> 6));
      *q++ = (unsigned char)(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *q++ = (unsigned char)(0xE0 | (c >> 12));
      *q++ = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
      *q++ = (unsigned char)(0x80 | (c & 0x3F));
    } else {
      *q++ = (unsigned char)(0xF0 | (c >> 18));
      *q++ = (unsigned char)(0x80 | ((c >> 12) & 0x3F));
      *q++ = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
      *q++ = (unsigned char)(0x80 | (c & 0x3F));
    }
  }
  int n = (int)(q - start);
  SET_VARSIZE(value, VARHDRSZ + n);
  if (GetDatabaseEncoding() == PG_UTF8) {
    *result = value;
  } else {
    *q = '\0';
    char* server = pg_any_to_server((char*)start, n, PG_UTF8);
    *result = cstring_to_text(server);
  }
  return true;
}

/* The outcome of opening one value: 0 and the plain text, or an error and its description. */
typedef struct opened {
  int32_t error;
  text* plain;
  char* message;
} opened;

/* Errors of the value itself, which vantrel_try_decrypt turns into NULL. The others (a refused key
 * text or code page, lack of memory) would be the same for every row, so they stop the statement;
 * a cipher text's characters the code page lacks take a best fit and fail as a damaged value, so
 * a missing mapping is the key's. */
static bool value_error(int32_t error) {
  return error == VANTREL_E_LIBRARY || error == VANTREL_E_OVERFLOW || error == PLAIN_HOLDS_NUL;
}

static void set_failure(opened* out, int32_t error, vantrel_ctx* ctx) {
  out->error = error;
  out->message = pstrdup(vantrel_ctx_message(ctx));
}

static void set_nul_failure(opened* out) {
  out->error = PLAIN_HOLDS_NUL;
  out->message = pstrdup("The plain text holds U+0000, which a text value cannot hold");
}

static opened open_text(FunctionCallInfo fcinfo) {
  opened out = {0, NULL, NULL};
  size_t cipher8_len, key8_len, cipher_len, key_len, plain_len = 0;
  const char* cipher8 = utf8_of(PG_GETARG_TEXT_PP(0), &cipher8_len);
  const char* key8 = utf8_of(PG_GETARG_TEXT_PP(1), &key8_len);
  unsigned codepage = codepage_argument(fcinfo, 2);
  uint16_t* cipher = utf16_of(cipher8, cipher8_len, &cipher_len);
  uint16_t* key = utf16_of(key8, key8_len, &key_len);
  uint16_t* plain = NULL;
  vantrel_ctx* ctx = context_for(codepage);
  int32_t error = vantrel_decrypt16(ctx, cipher, cipher_len, key, key_len, &plain, &plain_len);
  memset(key, 0, sizeof(uint16_t) * key_len);
  if (error != 0) {
    set_failure(&out, error, ctx);
  } else {
    bool whole = text_of_utf16(plain, plain_len, &out.plain);
    memset(plain, 0, sizeof(uint16_t) * plain_len);
    vantrel_free(plain);
    if (!whole) set_nul_failure(&out);
  }
  return out;
}

static opened open_bytea(FunctionCallInfo fcinfo) {
  opened out = {0, NULL, NULL};
  bytea* cipher = PG_GETARG_BYTEA_PP(0);
  size_t key_len, plain_len = 0;
  const char* key = utf8_of(PG_GETARG_TEXT_PP(1), &key_len);
  unsigned codepage = codepage_argument(fcinfo, 2);
  char* plain = NULL;
  vantrel_ctx* ctx = context_for(codepage);
  int32_t error = vantrel_decrypt(ctx, (const unsigned char*)VARDATA_ANY(cipher),
                                  VARSIZE_ANY_EXHDR(cipher), key, key_len, &plain, &plain_len);
  if (error != 0) {
    set_failure(&out, error, ctx);
  } else if (memchr(plain, '\0', plain_len) != NULL) {
    set_nul_failure(&out);
  } else {
    /* The library's UTF-8 is valid: a UTF-8 database takes it as it is. */
    if (GetDatabaseEncoding() == PG_UTF8)
      out.plain = cstring_to_text_with_len(plain, (int)plain_len);
    else
      out.plain = cstring_to_text(pg_any_to_server(plain, (int)plain_len, PG_UTF8));
  }
  if (plain != NULL) {
    memset(plain, 0, plain_len);
    vantrel_free(plain);
  }
  return out;
}

static void raise_opened(const opened* o) pg_attribute_noreturn();

static void raise_opened(const opened* o) {
  if (o->error == PLAIN_HOLDS_NUL)
    ereport(ERROR, (errcode(ERRCODE_UNTRANSLATABLE_CHARACTER), errmsg("%s", o->message)));
  raise_library_error(o->error, o->message);
}

static Datum decrypt(const opened* o) {
  if (o->error != 0) raise_opened(o);
  return PointerGetDatum(o->plain);
}

static Datum try_decrypt(FunctionCallInfo fcinfo, const opened* o) {
  if (o->error == 0) PG_RETURN_TEXT_P(o->plain);
  if (!value_error(o->error)) raise_opened(o);
  PG_RETURN_NULL();
}

static Datum decrypt_error(FunctionCallInfo fcinfo, const opened* o) {
  if (o->error == 0) PG_RETURN_NULL();
  if (!value_error(o->error)) raise_opened(o);
  if (o->error == PLAIN_HOLDS_NUL) PG_RETURN_TEXT_P(cstring_to_text(o->message));
  PG_RETURN_TEXT_P(cstring_to_text(psprintf("0x%08x %s", (uint32)o->error, o->message)));
}

Datum vantrel_pg_decrypt_text(PG_FUNCTION_ARGS) {
  opened o = open_text(fcinfo);
  return decrypt(&o);
}

Datum vantrel_pg_decrypt_bytea(PG_FUNCTION_ARGS) {
  opened o = open_bytea(fcinfo);
  return decrypt(&o);
}

Datum vantrel_pg_try_decrypt_text(PG_FUNCTION_ARGS) {
  opened o = open_text(fcinfo);
  return try_decrypt(fcinfo, &o);
}

Datum vantrel_pg_try_decrypt_bytea(PG_FUNCTION_ARGS) {
  opened o = open_bytea(fcinfo);
  return try_decrypt(fcinfo, &o);
}

Datum vantrel_pg_decrypt_error_text(PG_FUNCTION_ARGS) {
  opened o = open_text(fcinfo);
  return decrypt_error(fcinfo, &o);
}

Datum vantrel_pg_decrypt_error_bytea(PG_FUNCTION_ARGS) {
  opened o = open_bytea(fcinfo);
  return decrypt_error(fcinfo, &o);
}

Datum vantrel_pg_encrypt(PG_FUNCTION_ARGS) {
  size_t plain8_len, key8_len, plain_len, key_len, cipher_len = 0;
  const char* plain8 = utf8_of(PG_GETARG_TEXT_PP(0), &plain8_len);
  const char* key8 = utf8_of(PG_GETARG_TEXT_PP(1), &key8_len);
  unsigned codepage = codepage_argument(fcinfo, 2);
  uint16_t* plain = utf16_of(plain8, plain8_len, &plain_len);
  uint16_t* key = utf16_of(key8, key8_len, &key_len);
  uint16_t* cipher = NULL;
  vantrel_ctx* ctx = context_for(codepage);
  int32_t error = vantrel_encrypt16(ctx, plain, plain_len, key, key_len, &cipher, &cipher_len);
  memset(key, 0, sizeof(uint16_t) * key_len);
  memset(plain, 0, sizeof(uint16_t) * plain_len);
  if (error != 0) {
    char* message = pstrdup(vantrel_ctx_message(ctx));
    raise_library_error(error, message);
  }
  text* result = NULL;
  bool whole = text_of_utf16(cipher, cipher_len, &result);
  vantrel_free(cipher);
  /* A cipher text holds no U+0000 and, its characters coming from a code page, no lone
   * surrogate. */
  if (!whole) raise_library_error(VANTREL_E_UNEXPECTED, "The cipher text is not a valid text");
  PG_RETURN_TEXT_P(result);
}
