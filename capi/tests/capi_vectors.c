/* The shared cipher-text vectors (tests/vectors/) through libvantrel: every sealed record opens
 * to its plain text with vantrel_decrypt and, in one call, vantrel_decrypt_many; every refused one
 * fails with its number and description. Usage: capi_vectors VECTOR_DIR */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vantrel.h"

/* kMaxBytes bounds each byte field of a record and is the base of the text buffers: a code page
   1252 byte takes at most three bytes in UTF-8, so those are sized 3 * kMaxBytes. */
enum { kMaxBytes = 4096, kMaxRecords = 128 };

/* One record of a vector file. Key, plain and cipher are raw bytes with their own lengths, since
   they may hold zero bytes; name and error are ordinary C strings, cut to fit if longer. */
typedef struct {
  char name[128];
  unsigned char key[kMaxBytes], plain[kMaxBytes], cipher[kMaxBytes];
  size_t key_len, plain_len, cipher_len;
  int same_object;
  char error[512];
} record;

static int failures = 0;

/* Decodes two hex digits at a time until the text ends, something else appears or kMaxBytes is
   reached. "48656C" gives the three bytes 48 65 6C; an empty value gives length 0. */
static size_t from_hex(const char* hex, unsigned char* out) {
  size_t n = 0;
  unsigned byte;
  while (n < kMaxBytes && sscanf(hex + 2 * n, "%2x", &byte) == 1) out[n++] = (unsigned char)byte;
  return n;
}

/* Code page 1252 bytes as UTF-8: the record's texts are 1252, the library's UTF-8. */
static size_t cp1252_to_utf8(const unsigned char* in, size_t n, char* out) {
  /* Indexed by byte minus 0x80, for 0x80 to 0x9F, where code page 1252 departs from Latin-1. Its
     five unassigned bytes, such as 0x81, keep their own value. Other bytes already equal their
     code point. */
  static const uint16_t high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  size_t k = 0;
  for (size_t i = 0; i < n; ++i) {
    unsigned c = (in[i] >= 0x80 && in[i] <= 0x9F) ? high[in[i] - 0x80] : in[i];
    /* One, two or three bytes by size of the code point; every value here is below 0x10000, so no
       four-byte form is needed. Byte 0xE9 becomes C3 A9, and byte 0x80, mapped to 0x20AC, becomes
       E2 82 AC. */
    if (c < 0x80) {
      out[k++] = (char)c;
    } else if (c < 0x800) {
      out[k++] = (char)(0xC0 | (c >> 6));
      out[k++] = (char)(0x80 | (c & 0x3F));
    } else {
      out[k++] = (char)(0xE0 | (c >> 12));
      out[k++] = (char)(0x80 | ((c >> 6) & 0x3F));
      out[k++] = (char)(0x80 | (c & 0x3F));
    }
  }
  return k;
}

/* Reads the records of one file; returns their number. */
static size_t read_records(const char* path, record* records) {
  FILE* f = fopen(path, "r");
  if (f == NULL) {
    fprintf(stderr, "cannot open %s\n", path);
    exit(2);
  }
  static char line[3 * kMaxBytes];
  size_t n = 0;
  record* r = NULL;
  while (fgets(line, sizeof line, f) != NULL) {
    line[strcspn(line, "\r\n")] = '\0';
    /* The separator is the first " = " with its spaces, so a value may itself contain " = ". */
    char* eq = strstr(line, " = ");
    if (line[0] == '#' || eq == NULL) {
      /* Only an empty line ends a record. A '#' line or one without a separator is skipped, and
         the fields after it still belong to the same record. */
      if (line[0] == '\0') r = NULL;
      continue;
    }
    if (r == NULL) {
      /* A record past kMaxRecords would fall outside the array, so reading ends there. */
      if (n == kMaxRecords) break;
      r = &records[n++];
      /* The array is used again for the second file, so fields that a record leaves out must not
         keep values from the first. */
      memset(r, 0, sizeof *r);
    }
    *eq = '\0';
    const char* value = eq + 3;
    if (strcmp(line, "Name") == 0) snprintf(r->name, sizeof r->name, "%s", value);
    if (strcmp(line, "Key") == 0) r->key_len = from_hex(value, r->key);
    if (strcmp(line, "Plain") == 0) r->plain_len = from_hex(value, r->plain);
    if (strcmp(line, "Cipher") == 0) r->cipher_len = from_hex(value, r->cipher);
    if (strcmp(line, "Object") == 0) r->same_object = strcmp(value, "same") == 0;
    if (strcmp(line, "Error") == 0) snprintf(r->error, sizeof r->error, "%s", value);
  }
  fclose(f);
  return n;
}

static record records[kMaxRecords];

static void open_sealed(const char* dir) {
  char path[1024];
  snprintf(path, sizeof path, "%s/sealed.txt", dir);
  const size_t n = read_records(path, records);
  vantrel_ctx* ctx = NULL;
  static char key[3 * kMaxBytes], want[3 * kMaxBytes];
  size_t key_len = 0;
  for (size_t i = 0; i < n; ++i) {
    const record* r = &records[i];
    /* A record marked "same" goes on with the context of the one before it, which shows that
       earlier calls leave nothing behind that changes a later result. Any other record starts with
       a new context. */
    if (!r->same_object) {
      vantrel_ctx_free(ctx);
      /* The records under the empty key text are the all-zero schedule's, asked for here. */
      ctx = vantrel_ctx_new_ex(1252, VANTREL_CTX_ALLOW_EMPTY_KEY, NULL);
      key_len = 0;
    }
    /* On the designed object an empty key text means the one it remembers; each call of the
     * library names its key, so such a record is given the object's last one. */
    if (r->key_len != 0 || !r->same_object) key_len = cp1252_to_utf8(r->key, r->key_len, key);
    const size_t want_len = cp1252_to_utf8(r->plain, r->plain_len, want);
    char* plain = NULL;
    size_t plain_len = 0;
    const int32_t err =
        vantrel_decrypt(ctx, r->cipher, r->cipher_len, key, key_len, &plain, &plain_len);
    /* The error is tested first, because on failure plain is still NULL and must not reach memcmp. */
    if (err != 0 || plain_len != want_len || memcmp(plain, want, want_len) != 0) {
      fprintf(stderr, "%s: %#lx %s\n", r->name, (unsigned long)(uint32_t)err,
              vantrel_ctx_message(ctx));
      ++failures;
    }
    vantrel_free(plain);
  }
  vantrel_ctx_free(ctx);

  /* The records under the first record's key, in one batch on several threads. */
  const unsigned char* ciphers[kMaxRecords];
  size_t lens[kMaxRecords], which[kMaxRecords], count = 0;
  for (size_t i = 0; i < n; ++i) {
    /* which[] maps a place in the batch back to its record, as the matching records need not be
       neighbours. */
    if (records[i].key_len == records[0].key_len &&
        memcmp(records[i].key, records[0].key, records[0].key_len) == 0) {
      ciphers[count] = records[i].cipher;
      lens[count] = records[i].cipher_len;
      which[count++] = i;
    }
  }
  /* Made without flags, so the first record must have a key text that is not empty, or the whole
     batch is refused. */
  ctx = vantrel_ctx_new(0);
  vantrel_outcome* out = NULL;
  key_len = cp1252_to_utf8(records[0].key, records[0].key_len, key);
  if (vantrel_decrypt_many(ctx, ciphers, lens, count, key, key_len, 3, &out) != 0) {
    fprintf(stderr, "decrypt_many: %s\n", vantrel_ctx_message(ctx));
    ++failures;
  }
  /* out stays NULL when the call failed; that failure is already counted once, so the outcomes are
     skipped. */
  for (size_t k = 0; out != NULL && k < count; ++k) {
    const record* r = &records[which[k]];
    const size_t want_len = cp1252_to_utf8(r->plain, r->plain_len, want);
    if (out[k].error != 0 || out[k].text_len != want_len ||
        memcmp(out[k].text, want, want_len) != 0) {
      fprintf(stderr, "batch, %s: %#lx\n", r->name, (unsigned long)(uint32_t)out[k].error);
      ++failures;
    }
  }
  printf("sealed: %zu records, %zu of them in one batch\n", n, count);
  vantrel_free(out);
  vantrel_ctx_free(ctx);
}

static void refuse_rejected(const char* dir) {
  char path[1024];
  snprintf(path, sizeof path, "%s/rejected.txt", dir);
  const size_t n = read_records(path, records);
  static char key[3 * kMaxBytes];
  for (size_t i = 0; i < n; ++i) {
    const record* r = &records[i];
    /* A new context without flags for each record, so the empty key text and unmappable characters
       are refused too. */
    vantrel_ctx* ctx = vantrel_ctx_new(0);
    char* plain = NULL;
    size_t plain_len = 0;
    const size_t key_len = cp1252_to_utf8(r->key, r->key_len, key);
    const int32_t err =
        vantrel_decrypt(ctx, r->cipher, r->cipher_len, key, key_len, &plain, &plain_len);
    char got[600];
    /* The cast through uint32_t keeps a negative number from being sign-extended where long has 64
       bits: VANTREL_E_INVALID_ARG prints as 80070057, the form the Error field is compared with. */
    snprintf(got, sizeof got, "%08lx %s", (unsigned long)(uint32_t)err, vantrel_ctx_message(ctx));
    /* plain must still be NULL: a failing call may not touch its outputs. */
    if (strcmp(got, r->error) != 0 || plain != NULL) {
      fprintf(stderr, "%s: got '%s', want '%s'\n", r->name, got, r->error);
      ++failures;
    }
    vantrel_ctx_free(ctx);
  }
  printf("rejected: %zu records\n", n);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: capi_vectors VECTOR_DIR\n");
    return 2;
  }
  open_sealed(argv[1]);
  refuse_rejected(argv[1]);
  if (failures != 0) fprintf(stderr, "%d record(s) failed\n", failures);
  /* Exit status 1 means failed records, 2 a wrong command line or a vector file that cannot be
     opened. */
  return failures != 0;
}
