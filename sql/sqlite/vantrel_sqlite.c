/* The SQLite functions vantrel_decrypt, vantrel_try_decrypt, vantrel_decrypt_error and
 * vantrel_encrypt over libvantrel. A text value is read as the cipher text a Unicode client
 * stores, a blob as the cipher buffer's bytes; the rules are the library's. */
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT1

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vantrel.h"

/* The contexts of one connection, one per code page: making one is not free. SQLite runs a
 * connection's functions one at a time, so the cache needs no lock. */
enum { kMaxContexts = 16 };
typedef struct connection_contexts {
  unsigned codepage[kMaxContexts];
  vantrel_ctx* ctx[kMaxContexts];
  int count;
} connection_contexts;

typedef enum { kDecrypt, kTryDecrypt, kDecryptError } open_mode;

/* The connection's data, shared by its functions; the last one SQLite drops releases it. */
typedef struct shared_data {
  connection_contexts contexts;
  int references;
} shared_data;

static void release_shared(void* p) {
  shared_data* shared = p;
  if (--shared->references > 0) return;
  for (int i = 0; i < shared->contexts.count; ++i) vantrel_ctx_free(shared->contexts.ctx[i]);
  sqlite3_free(shared);
}

static void result_library_error(sqlite3_context* sql, int32_t error, const char* message) {
  char* text = sqlite3_mprintf("0x%08x %s", (unsigned)error, message);
  if (text == NULL) {
    sqlite3_result_error_nomem(sql);
    return;
  }
  sqlite3_result_error(sql, text, -1);
  sqlite3_free(text);
}

/* The context for a code page, or NULL with the error set on sql. */
static vantrel_ctx* context_for(sqlite3_context* sql, connection_contexts* c, sqlite3_value* arg) {
  unsigned codepage = 1252;
  if (arg != NULL) {
    sqlite3_int64 n = sqlite3_value_int64(arg);
    if (sqlite3_value_type(arg) != SQLITE_INTEGER || n < 0 || n > 0xFFFF) {
      result_library_error(sql, VANTREL_E_INVALID_ARG, "The code page must be a number from 0");
      return NULL;
    }
    codepage = (unsigned)n;
  }
  for (int i = 0; i < c->count; ++i)
    if (c->codepage[i] == codepage) return c->ctx[i];
  int32_t error = 0;
  vantrel_ctx* ctx = vantrel_ctx_new_ex(codepage, 0, &error);
  if (ctx == NULL) {
    if (error == VANTREL_E_OUT_OF_MEMORY) {
      sqlite3_result_error_nomem(sql);
    } else {
      char message[64];
      snprintf(message, sizeof message, "The code page %u is not supported", codepage);
      result_library_error(sql, error, message);
    }
    return NULL;
  }
  if (c->count == kMaxContexts) {
    /* A connection that cycles through many code pages keeps the latest ones. */
    vantrel_ctx_free(c->ctx[0]);
    memmove(&c->ctx[0], &c->ctx[1], sizeof c->ctx[0] * (kMaxContexts - 1));
    memmove(&c->codepage[0], &c->codepage[1], sizeof c->codepage[0] * (kMaxContexts - 1));
    --c->count;
  }
  c->codepage[c->count] = codepage;
  c->ctx[c->count] = ctx;
  ++c->count;
  return ctx;
}

/* Errors of the value itself, which vantrel_try_decrypt turns into NULL. A refused key text or
 * code page would be the same for every row, so it stops the statement; a cipher text's
 * characters the code page lacks take a best fit and fail as a damaged value, so a missing
 * mapping is the key's. */
static int value_error(int32_t error) {
  return error == VANTREL_E_LIBRARY || error == VANTREL_E_OVERFLOW;
}

/* The result of an opening that failed with error, as mode asks. */
static void result_failure(sqlite3_context* sql, open_mode mode, int32_t error, vantrel_ctx* ctx) {
  if (mode == kDecrypt || !value_error(error)) {
    result_library_error(sql, error, vantrel_ctx_message(ctx));
  } else if (mode == kDecryptError) {
    char* text = sqlite3_mprintf("0x%08x %s", (unsigned)error, vantrel_ctx_message(ctx));
    if (text == NULL)
      sqlite3_result_error_nomem(sql);
    else
      sqlite3_result_text(sql, text, -1, sqlite3_free);
  }
  /* vantrel_try_decrypt leaves the result NULL. */
}

static void open_value(sqlite3_context* sql, int argc, sqlite3_value** argv, open_mode mode) {
  shared_data* shared = sqlite3_user_data(sql);
  for (int i = 0; i < argc; ++i)
    if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return; /* NULL in, NULL out */
  sqlite3_value* codepage = argc == 3 ? argv[2] : NULL;
  int32_t error;
  vantrel_ctx* ctx;
  if (sqlite3_value_type(argv[0]) == SQLITE_BLOB) {
    const char* key = (const char*)sqlite3_value_text(argv[1]);
    size_t key_len = (size_t)sqlite3_value_bytes(argv[1]);
    const unsigned char* cipher = sqlite3_value_blob(argv[0]);
    size_t cipher_len = (size_t)sqlite3_value_bytes(argv[0]);
    if (key == NULL) {
      sqlite3_result_error_nomem(sql);
      return;
    }
    if ((ctx = context_for(sql, &shared->contexts, codepage)) == NULL) return;
    char* plain = NULL;
    size_t plain_len = 0;
    error = vantrel_decrypt(ctx, cipher, cipher_len, key, key_len, &plain, &plain_len);
    if (error == 0 && mode != kDecryptError)
      sqlite3_result_text64(sql, plain, plain_len, SQLITE_TRANSIENT, SQLITE_UTF8);
    if (error == 0) memset(plain, 0, plain_len);
    vantrel_free(plain);
  } else {
    const uint16_t* key = sqlite3_value_text16(argv[1]);
    size_t key_len = (size_t)sqlite3_value_bytes16(argv[1]) / 2;
    const uint16_t* cipher = sqlite3_value_text16(argv[0]);
    size_t cipher_len = (size_t)sqlite3_value_bytes16(argv[0]) / 2;
    if (key == NULL || cipher == NULL) {
      sqlite3_result_error_nomem(sql);
      return;
    }
    if ((ctx = context_for(sql, &shared->contexts, codepage)) == NULL) return;
    uint16_t* plain = NULL;
    size_t plain_len = 0;
    error = vantrel_decrypt16(ctx, cipher, cipher_len, key, key_len, &plain, &plain_len);
    if (error == 0 && mode != kDecryptError)
      sqlite3_result_text64(sql, (const char*)plain, plain_len * 2, SQLITE_TRANSIENT, SQLITE_UTF16);
    if (error == 0) memset(plain, 0, plain_len * 2);
    vantrel_free(plain);
  }
  if (error != 0) result_failure(sql, mode, error, ctx);
}

static void decrypt_value(sqlite3_context* sql, int argc, sqlite3_value** argv) {
  open_value(sql, argc, argv, kDecrypt);
}

static void try_decrypt_value(sqlite3_context* sql, int argc, sqlite3_value** argv) {
  open_value(sql, argc, argv, kTryDecrypt);
}

static void decrypt_error_value(sqlite3_context* sql, int argc, sqlite3_value** argv) {
  open_value(sql, argc, argv, kDecryptError);
}

static void encrypt_value(sqlite3_context* sql, int argc, sqlite3_value** argv) {
  shared_data* shared = sqlite3_user_data(sql);
  for (int i = 0; i < argc; ++i)
    if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return;
  const uint16_t* key = sqlite3_value_text16(argv[1]);
  size_t key_len = (size_t)sqlite3_value_bytes16(argv[1]) / 2;
  const uint16_t* plain = sqlite3_value_text16(argv[0]);
  size_t plain_len = (size_t)sqlite3_value_bytes16(argv[0]) / 2;
  if (key == NULL || plain == NULL) {
    sqlite3_result_error_nomem(sql);
    return;
  }
  vantrel_ctx* ctx = context_for(sql, &shared->contexts, argc == 3 ? argv[2] : NULL);
  if (ctx == NULL) return;
  uint16_t* cipher = NULL;
  size_t cipher_len = 0;
  int32_t error = vantrel_encrypt16(ctx, plain, plain_len, key, key_len, &cipher, &cipher_len);
  if (error == 0) {
    sqlite3_result_text64(sql, (const char*)cipher, cipher_len * 2, SQLITE_TRANSIENT, SQLITE_UTF16);
    vantrel_free(cipher);
  } else {
    result_library_error(sql, error, vantrel_ctx_message(ctx));
  }
}

#ifdef _WIN32
__declspec(dllexport)
#else
__attribute__((visibility("default")))
#endif
    int sqlite3_vantrel_init(sqlite3* db, char** error_message, const sqlite3_api_routines* api) {
  SQLITE_EXTENSION_INIT2(api);
  static const struct {
    const char* name;
    void (*call)(sqlite3_context*, int, sqlite3_value**);
    int flags;
  } functions[] = {
      {"vantrel_decrypt", decrypt_value, SQLITE_UTF8 | SQLITE_DETERMINISTIC},
      {"vantrel_try_decrypt", try_decrypt_value, SQLITE_UTF8 | SQLITE_DETERMINISTIC},
      {"vantrel_decrypt_error", decrypt_error_value, SQLITE_UTF8 | SQLITE_DETERMINISTIC},
      {"vantrel_encrypt", encrypt_value, SQLITE_UTF8},
  };
  enum { kRegistrations = 2 * sizeof functions / sizeof functions[0] };
  shared_data* shared = sqlite3_malloc(sizeof *shared);
  if (shared == NULL) return SQLITE_NOMEM;
  memset(shared, 0, sizeof *shared);
  /* One reference per registration, and one held here until all are made. */
  shared->references = kRegistrations + 1;
  int made = 0, rc = SQLITE_OK;
  for (size_t f = 0; f < sizeof functions / sizeof functions[0] && rc == SQLITE_OK; ++f) {
    for (int argc = 2; argc <= 3 && rc == SQLITE_OK; ++argc, ++made) {
      /* SQLite calls release_shared itself when a registration fails. */
      rc = sqlite3_create_function_v2(db, functions[f].name, argc, functions[f].flags, shared,
                                      functions[f].call, NULL, NULL, release_shared);
    }
  }
  if (rc != SQLITE_OK) {
    *error_message = sqlite3_mprintf("vantrel: %s", sqlite3_errmsg(db));
    shared->references -= kRegistrations - made;
  }
  release_shared(shared);
  return rc;
}
