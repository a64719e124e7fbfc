/* libvantrel used from C, as a client program uses it: contexts, both text forms, errors and the
 * batch call. Prints each failed check and exits 1 if any failed. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "vantrel.h"

/* A sanitizer's runtime keeps threads and locks that a forked child must not need. */
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define UNDER_SANITIZER 1
#endif
#endif

static int failures = 0;

#define CHECK(cond)                                                      \
  do {                                                                   \
    if (!(cond)) {                                                       \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                        \
    }                                                                    \
  } while (0)

#define CHECK_ERROR(got, want)                                                 \
  do {                                                                         \
    int32_t got_ = (got);                                                      \
    if (got_ != (want)) {                                                      \
      fprintf(stderr, "%s:%d: got %#lx, want %#lx\n", __FILE__, __LINE__,      \
              (unsigned long)(uint32_t)got_, (unsigned long)(uint32_t)(want)); \
      ++failures;                                                              \
    }                                                                          \
  } while (0)

static const char kKey[] = "correct horse";
/* "\xE2\x82\xAC" is the euro sign, byte 0x80 in code page 1252. */
static const char kPlain[] = "A\xC3\xB1o \xE2\x82\xAC nuevo";

/* A stored value: the cipher buffer that `vantrel encrypt` made of kPlain under kKey. */
static const unsigned char kStored[] = {0xab, 0x8e, 0x04, 0x59, 0xd0, 0x0d, 0x05, 0x33,
                                        0xa0, 0xa3, 0xa3, 0x3a, 0x2c, 0x51, 0x79, 0x8f,
                                        0x2e, 0x4f, 0x82, 0xd7, 0x97, 0x40, 0xd3, 0xa8};

static int holds_zero(const unsigned char* bytes, size_t n) {
  return memchr(bytes, 0, n) != NULL;
}

static void test_contexts(void) {
  vantrel_ctx* ctx = vantrel_ctx_new(0);
  CHECK(ctx != NULL);
  CHECK(vantrel_ctx_codepage(ctx) == 1252);
  CHECK(strcmp(vantrel_ctx_message(ctx), "") == 0);
  vantrel_ctx_free(ctx);
  /* Neither a code page that does not exist nor one Windows has only as OEM code page. */
  CHECK(vantrel_ctx_new(12345) == NULL);
  CHECK(vantrel_ctx_new(437) == NULL);
  vantrel_ctx_free(NULL);
  CHECK(strcmp(vantrel_version(), VANTREL_EXPECTED_VERSION) == 0);
}

static void test_round_trip_and_stored_value(void) {
  vantrel_ctx* ctx = vantrel_ctx_new(1252);
  unsigned char* cipher = NULL;
  size_t cipher_len = 0;
  char* plain = NULL;
  size_t plain_len = 0;

  CHECK_ERROR(
      vantrel_encrypt(ctx, kPlain, strlen(kPlain), kKey, strlen(kKey), &cipher, &cipher_len), 0);
  /* 11 characters in code page 1252 seal into 24 bytes, none of them 0. */
  CHECK(cipher_len == 24 && !holds_zero(cipher, cipher_len) && cipher[cipher_len] == 0);
  CHECK_ERROR(vantrel_decrypt(ctx, cipher, cipher_len, kKey, strlen(kKey), &plain, &plain_len), 0);
  CHECK(plain_len == strlen(kPlain) && memcmp(plain, kPlain, plain_len) == 0);
  vantrel_free(plain);
  vantrel_free(cipher);

  /* A fresh context, keyed only by the stored value's key: what a client stored opens. */
  vantrel_ctx* other = vantrel_ctx_new(0);
  CHECK_ERROR(
      vantrel_decrypt(other, kStored, sizeof kStored, kKey, strlen(kKey), &plain, &plain_len), 0);
  CHECK(plain_len == strlen(kPlain) && memcmp(plain, kPlain, plain_len) == 0);
  vantrel_free(plain);

  /* Each call's key stands alone: an empty key text is refused, even on a context that opened a
   * value a moment ago, and leaves the output pointers as they were. */
  plain = NULL;
  CHECK_ERROR(vantrel_decrypt(other, kStored, sizeof kStored, "", 0, &plain, &plain_len),
              VANTREL_E_INVALID_ARG);
  CHECK(plain == NULL && strstr(vantrel_ctx_message(other), "VANTREL_CTX_ALLOW_EMPTY_KEY") != NULL);
  vantrel_ctx_free(other);
  vantrel_ctx_free(ctx);
}

/* The context's flags: the empty key text (and one of U+0000 only) and characters outside the
 * code page only when asked for, and vantrel_ctx_new_ex telling why a context was not made. */
static void test_context_flags(void) {
  int32_t error = 1;
  CHECK(vantrel_ctx_new_ex(12345, 0, &error) == NULL && error == VANTREL_E_INVALID_ARG);
  CHECK(vantrel_ctx_new_ex(0, 0x80u, &error) == NULL && error == VANTREL_E_INVALID_ARG);
  vantrel_ctx* strict = vantrel_ctx_new_ex(0, 0, &error);
  CHECK(strict != NULL && error == 0 && vantrel_ctx_flags(strict) == 0);
  vantrel_ctx* open = vantrel_ctx_new_ex(0, VANTREL_CTX_ALLOW_EMPTY_KEY | VANTREL_CTX_LOSSY, NULL);
  CHECK(open != NULL);
  unsigned char* cipher = NULL;
  size_t cipher_len = 0;
  char* plain = NULL;
  size_t plain_len = 0;

  /* A key of NUL bytes has the empty key's all-zero schedule: refused alike. */
  static const char nuls[4] = {0, 0, 0, 0};
  CHECK_ERROR(vantrel_encrypt(strict, "secret", 6, "", 0, &cipher, &cipher_len),
              VANTREL_E_INVALID_ARG);
  CHECK_ERROR(vantrel_encrypt(strict, "secret", 6, nuls, 4, &cipher, &cipher_len),
              VANTREL_E_INVALID_ARG);
  CHECK(cipher == NULL);
  /* Allowed, it is the all-zero schedule whatever the context opened before. */
  CHECK_ERROR(vantrel_encrypt(open, "secret", 6, nuls, 4, &cipher, &cipher_len), 0);
  CHECK_ERROR(
      vantrel_decrypt(open, kStored, sizeof kStored, kKey, strlen(kKey), &plain, &plain_len), 0);
  vantrel_free(plain);
  plain = NULL;
  CHECK_ERROR(vantrel_decrypt(open, cipher, cipher_len, "", 0, &plain, &plain_len), 0);
  CHECK(plain != NULL && plain_len == 6 && memcmp(plain, "secret", 6) == 0);
  vantrel_free(plain);
  plain = NULL;
  /* The empty key text does not open a value sealed under another key. */
  CHECK_ERROR(vantrel_decrypt(open, kStored, sizeof kStored, "", 0, &plain, &plain_len),
              VANTREL_E_LIBRARY);
  vantrel_free(cipher);
  cipher = NULL;

  /* Key texts outside code page 1252 would all act alike ("??"): refused unless lossy, where two
   * different ones then open each other's cipher texts as the DLL's do. */
  static const char nihon[] = "\xE6\x97\xA5\xE6\x9C\xAC", zhongwen[] = "\xE4\xB8\xAD\xE6\x96\x87";
  CHECK_ERROR(vantrel_encrypt(strict, "secret", 6, nihon, 6, &cipher, &cipher_len),
              VANTREL_E_NO_MAPPING);
  CHECK(strstr(vantrel_ctx_message(strict), "VANTREL_CTX_LOSSY") != NULL);
  CHECK(strstr(vantrel_ctx_message(strict), nihon) == NULL);
  CHECK_ERROR(vantrel_encrypt(open, "secret", 6, nihon, 6, &cipher, &cipher_len), 0);
  CHECK_ERROR(vantrel_decrypt(open, cipher, cipher_len, zhongwen, 6, &plain, &plain_len), 0);
  CHECK(plain != NULL && plain_len == 6 && memcmp(plain, "secret", 6) == 0);
  vantrel_free(plain);
  vantrel_free(cipher);
  vantrel_ctx_free(open);
  vantrel_ctx_free(strict);
}

/* A context of another code page takes what 1252 refuses, and opens its own cipher texts. */
static void test_other_code_page(void) {
  static const char cyrillic[] = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"; /* Privet */
  vantrel_ctx* latin = vantrel_ctx_new(0);
  unsigned char* cipher = NULL;
  size_t cipher_len = 0;
  CHECK_ERROR(
      vantrel_encrypt(latin, cyrillic, strlen(cyrillic), kKey, strlen(kKey), &cipher, &cipher_len),
      VANTREL_E_NO_MAPPING);
  vantrel_ctx_free(latin);
  vantrel_ctx* ctx = vantrel_ctx_new(1251);
  if (ctx == NULL) return; /* not among the supported code pages of this build */
  CHECK(vantrel_ctx_codepage(ctx) == 1251);
  char* plain = NULL;
  size_t plain_len = 0;
  CHECK_ERROR(
      vantrel_encrypt(ctx, cyrillic, strlen(cyrillic), kKey, strlen(kKey), &cipher, &cipher_len),
      0);
  CHECK(cipher_len == 24);
  CHECK_ERROR(vantrel_decrypt(ctx, cipher, cipher_len, kKey, strlen(kKey), &plain, &plain_len), 0);
  CHECK(plain_len == strlen(cyrillic) && memcmp(plain, cyrillic, plain_len) == 0);
  vantrel_free(plain);
  vantrel_free(cipher);
  vantrel_ctx_free(ctx);
}

static void test_plain_with_zero(void) {
  vantrel_ctx* ctx = vantrel_ctx_new(0);
  static const char with_zero[] = {'a', 0, 'b'};
  unsigned char* cipher = NULL;
  size_t cipher_len = 0;
  char* plain = NULL;
  size_t plain_len = 0;
  CHECK_ERROR(vantrel_encrypt(ctx, with_zero, 3, kKey, strlen(kKey), &cipher, &cipher_len), 0);
  CHECK_ERROR(vantrel_decrypt(ctx, cipher, cipher_len, kKey, strlen(kKey), &plain, &plain_len), 0);
  CHECK(plain_len == 3 && memcmp(plain, with_zero, 3) == 0);
  vantrel_free(plain);
  vantrel_free(cipher);
  vantrel_ctx_free(ctx);
}

static void test_utf16(void) {
  vantrel_ctx* ctx = vantrel_ctx_new(0);
  static const uint16_t plain[] = {'A', 0x00F1, 'o', ' ', 0x20AC};
  static const uint16_t key[] = {'k', 0x00E9, 'y'};
  uint16_t* cipher = NULL;
  size_t cipher_len = 0;
  uint16_t* back = NULL;
  size_t back_len = 0;
  CHECK_ERROR(vantrel_encrypt16(ctx, plain, 5, key, 3, &cipher, &cipher_len), 0);
  CHECK(cipher_len == 24);
  CHECK_ERROR(vantrel_decrypt16(ctx, cipher, cipher_len, key, 3, &back, &back_len), 0);
  CHECK(back_len == 5 && memcmp(back, plain, sizeof plain) == 0);
  vantrel_free(back);

  /* The stored value's characters are its bytes under code page 1252 (0x80 is U+20AC). */
  uint16_t stored[sizeof kStored];
  static const uint16_t high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  for (size_t i = 0; i < sizeof kStored; ++i) {
    stored[i] = (kStored[i] >= 0x80 && kStored[i] <= 0x9F) ? high[kStored[i] - 0x80] : kStored[i];
  }
  static const uint16_t utf16_key[] = {'c', 'o', 'r', 'r', 'e', 'c', 't',
                                       ' ', 'h', 'o', 'r', 's', 'e'};
  CHECK_ERROR(vantrel_decrypt16(ctx, stored, sizeof kStored, utf16_key, 13, &back, &back_len), 0);
  static const uint16_t want[] = {'A', 0x00F1, 'o', ' ', 0x20AC, ' ', 'n', 'u', 'e', 'v', 'o'};
  CHECK(back_len == 11 && memcmp(back, want, sizeof want) == 0);
  vantrel_free(back);
  vantrel_free(cipher);
  vantrel_ctx_free(ctx);
}

/* Each refused input: its number, a message, and the caller's output pointers left alone. */
static void test_refusals(void) {
  vantrel_ctx* ctx = vantrel_ctx_new(0);
  unsigned char sentinel_cipher[1];
  char sentinel_plain[1];
  unsigned char* cipher = sentinel_cipher;
  char* plain = sentinel_plain;
  size_t len = 77;
  static const unsigned char cut[16] = {1, 2, 3};

  struct {
    const char* name;
    int32_t got;
    int32_t want;
  } cases[] = {
      {"invalid UTF-8 plain", vantrel_encrypt(ctx, "a\xFF", 2, kKey, 5, &cipher, &len),
       VANTREL_E_NO_MAPPING},
      {"plain outside 1252", vantrel_encrypt(ctx, "\xE4\xB8\xAD", 3, kKey, 5, &cipher, &len),
       VANTREL_E_NO_MAPPING},
      {"key outside 1252", vantrel_encrypt(ctx, "a", 1, "\xE4\xB8\xAD", 3, &cipher, &len),
       VANTREL_E_NO_MAPPING},
      {"NULL plain with a length", vantrel_encrypt(ctx, NULL, 4, kKey, 5, &cipher, &len),
       VANTREL_E_INVALID_ARG},
      {"NULL output", vantrel_encrypt(ctx, "a", 1, kKey, 5, NULL, &len), VANTREL_E_INVALID_ARG},
      {"NULL context", vantrel_encrypt(NULL, "a", 1, kKey, 5, &cipher, &len),
       VANTREL_E_INVALID_ARG},
      {"wrong key", vantrel_decrypt(ctx, kStored, sizeof kStored, "wrong", 5, &plain, &len),
       VANTREL_E_LIBRARY},
      {"cut cipher", vantrel_decrypt(ctx, kStored, 20, kKey, 5, &plain, &len), VANTREL_E_LIBRARY},
      {"damaged cipher", vantrel_decrypt(ctx, cut, sizeof cut, kKey, 5, &plain, &len),
       VANTREL_E_LIBRARY},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    if (cases[i].got != cases[i].want) {
      fprintf(stderr, "refusal '%s': got %#lx, want %#lx\n", cases[i].name,
              (unsigned long)(uint32_t)cases[i].got, (unsigned long)(uint32_t)cases[i].want);
      ++failures;
    }
  }
  CHECK(cipher == sentinel_cipher && plain == sentinel_plain && len == 77);

  /* The message describes the last failure, and a success clears it. */
  vantrel_decrypt(ctx, kStored, sizeof kStored, "wrong", 5, &plain, &len);
  CHECK(strstr(vantrel_ctx_message(ctx), "Incorrect size descriptor") != NULL);
  vantrel_encrypt(ctx, "a\xFF", 2, kKey, 5, &cipher, &len);
  CHECK(strstr(vantrel_ctx_message(ctx), "offset 1") != NULL);
  CHECK_ERROR(vantrel_decrypt(ctx, kStored, sizeof kStored, kKey, strlen(kKey), &plain, &len), 0);
  CHECK(strcmp(vantrel_ctx_message(ctx), "") == 0);
  vantrel_free(plain);
  vantrel_ctx_free(ctx);
}

/* The batch call gives, per value and in order, what the single calls give, on every path. */
static void test_decrypt_many(void) {
  enum { kCount = 40 };
  vantrel_ctx* maker = vantrel_ctx_new(0);
  unsigned char* ciphers[kCount];
  size_t lens[kCount];
  char texts[kCount][16];
  for (int i = 0; i < kCount; ++i) {
    /* ASCII, a two-byte character inside, the empty text, and a three-byte character last (a
     * write past a text's end would show in its terminating zero). */
    static const char* const kForms[] = {"value %d", "%d a\xc3\xb1o", "",
                                         "%d caf\xc3\xa9 \xe2\x82\xac"};
    snprintf(texts[i], sizeof texts[i], kForms[i % 4], i);
    CHECK_ERROR(vantrel_encrypt(maker, texts[i], strlen(texts[i]), kKey, strlen(kKey), &ciphers[i],
                                &lens[i]),
                0);
  }
  lens[7] -= 8; /* cut: fails, and the others go on */

  const unsigned jobs[] = {1, 4, 0};
  for (size_t j = 0; j < sizeof jobs / sizeof jobs[0]; ++j) {
    vantrel_ctx* ctx = vantrel_ctx_new(0);
    vantrel_outcome* out = NULL;
    CHECK_ERROR(vantrel_decrypt_many(ctx, (const unsigned char* const*)ciphers, lens, kCount, kKey,
                                     strlen(kKey), jobs[j], &out),
                0);
    for (int i = 0; out != NULL && i < kCount; ++i) {
      if (i == 7) {
        CHECK(out[i].error == VANTREL_E_LIBRARY && strstr(out[i].text, "size descriptor") != NULL);
      } else if (out[i].error != 0 || out[i].text_len != strlen(texts[i]) ||
                 strcmp(out[i].text, texts[i]) != 0) {
        fprintf(stderr, "jobs %u, value %d: %#lx '%s'\n", jobs[j], i,
                (unsigned long)(uint32_t)out[i].error, out[i].text);
        ++failures;
      }
    }
    vantrel_free(out);
    vantrel_ctx_free(ctx);
  }

  /* An empty key text is refused here too; jobs beyond the bound are refused, never tried; no
   * values is no work. */
  vantrel_outcome* out = NULL;
  CHECK_ERROR(
      vantrel_decrypt_many(maker, (const unsigned char* const*)ciphers, lens, 2, "", 0, 4, &out),
      VANTREL_E_INVALID_ARG);
  CHECK(out == NULL);
  CHECK_ERROR(vantrel_decrypt_many(maker, (const unsigned char* const*)ciphers, lens, 2, kKey,
                                   strlen(kKey), VANTREL_MOST_JOBS + 1, &out),
              VANTREL_E_INVALID_ARG);
  CHECK(out == NULL);
  CHECK_ERROR(vantrel_decrypt_many(maker, NULL, NULL, 0, kKey, strlen(kKey), 0, &out), 0);
  vantrel_free(out);
  CHECK_ERROR(vantrel_decrypt_many(maker, NULL, lens, 3, kKey, strlen(kKey), 0, &out),
              VANTREL_E_INVALID_ARG);

  for (int i = 0; i < kCount; ++i) vantrel_free(ciphers[i]);
  vantrel_ctx_free(maker);
}

/* Under a limit of threads the batch call goes on with those that start, on the caller's thread
 * alone when none does, and gives what it gives with all of them. */
static void test_decrypt_many_short_of_threads(void) {
#ifndef UNDER_SANITIZER
  enum { kCount = 600 };
  vantrel_ctx* ctx = vantrel_ctx_new(0);
  static unsigned char* ciphers[kCount];
  static size_t lens[kCount];
  static char texts[kCount][24];
  for (int i = 0; i < kCount; ++i) {
    snprintf(texts[i], sizeof texts[i], "valor %d \xc3\xb1", i);
    CHECK_ERROR(
        vantrel_encrypt(ctx, texts[i], strlen(texts[i]), kKey, strlen(kKey), &ciphers[i], &lens[i]),
        0);
  }
  /* Root is held to no process limit: a user of its own, with nothing else running, is. A
   * limit counts this process too; other users' processes count for another user's limit. */
  const int as_root = geteuid() == 0;
  const rlim_t limits[] = {1, 3};
  for (size_t l = 0; l < (as_root ? 2u : 1u); ++l) {
    const rlim_t most = as_root ? limits[l] : 0;
    fflush(NULL);
    const pid_t child = fork();
    if (child == 0) {
      const struct rlimit limit = {most, most};
      if ((as_root && (setgid(54321) != 0 || setuid(54321) != 0)) ||
          setrlimit(RLIMIT_NPROC, &limit) != 0) {
        perror("limiting the threads");
        _exit(2);
      }
      vantrel_outcome* out = NULL;
      CHECK_ERROR(vantrel_decrypt_many(ctx, (const unsigned char* const*)ciphers, lens, kCount,
                                       kKey, strlen(kKey), 16, &out),
                  0);
      for (int i = 0; out != NULL && i < kCount; ++i) CHECK(strcmp(out[i].text, texts[i]) == 0);
      vantrel_free(out);
      _exit(failures != 0);
    }
    int status = 0;
    CHECK(child > 0 && waitpid(child, &status, 0) == child);
    if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
      fprintf(stderr, "under a limit of %lu processes: status %#x\n", (unsigned long)limits[l],
              (unsigned)status);
      ++failures;
    }
  }
  for (int i = 0; i < kCount; ++i) vantrel_free(ciphers[i]);
  vantrel_ctx_free(ctx);
#endif
}

/* Under code page 932 a buffer is read as the DLL reads a cipher text, bytes to characters first:
 * this one, a sealing of 20 bytes under "k", does not come back byte for byte that way, and then
 * fails as it does for the tool (`vantrel decrypt --format raw --codepage 932`) and for Python,
 * where the bytes as they are would open. */
static void test_double_byte_buffer(void) {
  static const unsigned char kSealed[] = {0x4c, 0xe1, 0x87, 0x14, 0xbc, 0x51, 0x3a, 0xec,
                                          0x2f, 0xa6, 0x39, 0xe4, 0xfa, 0xbd, 0x36, 0xfa,
                                          0xcf, 0x0e, 0x49, 0x8f, 0x52, 0xe3, 0xe3, 0x7a,
                                          0x39, 0x16, 0x4f, 0x93, 0x27, 0x7f, 0x62, 0x52};
  vantrel_ctx* ctx = vantrel_ctx_new(932);
  if (ctx == NULL) return; /* not among the supported code pages of this build */
  char* plain = NULL;
  size_t plain_len = 0;
  CHECK_ERROR(vantrel_decrypt(ctx, kSealed, sizeof kSealed, "k", 1, &plain, &plain_len),
              VANTREL_E_LIBRARY);
  CHECK(strstr(vantrel_ctx_message(ctx), "size descriptor") != NULL);
  /* The same in the batch call, on the context's object and on the pool's. */
  const unsigned char* const ciphers[] = {kSealed, kSealed};
  const size_t lens[] = {sizeof kSealed, sizeof kSealed};
  const unsigned jobs[] = {1, 4};
  for (size_t j = 0; j < sizeof jobs / sizeof jobs[0]; ++j) {
    vantrel_outcome* out = NULL;
    CHECK_ERROR(vantrel_decrypt_many(ctx, ciphers, lens, 2, "k", 1, jobs[j], &out), 0);
    for (int i = 0; out != NULL && i < 2; ++i) {
      CHECK(out[i].error == VANTREL_E_LIBRARY && strstr(out[i].text, "size descriptor") != NULL);
    }
    vantrel_free(out);
  }
  vantrel_ctx_free(ctx);
}

/* Under 949 a long text's cipher text almost never comes through the code page (see the
 * measured table): the failure says it happened while encrypting, and what to do. */
static void test_double_byte_encrypt_failure(void) {
  vantrel_ctx* ctx = vantrel_ctx_new(949);
  if (ctx == NULL) return; /* not among the supported code pages of this build */
  char plain[257];
  memset(plain, 'a', 256);
  plain[256] = 0;
  unsigned char* cipher = NULL;
  size_t cipher_len = 0;
  CHECK_ERROR(vantrel_encrypt(ctx, plain, 256, "k", 1, &cipher, &cipher_len), VANTREL_E_LIBRARY);
  CHECK(cipher == NULL);
  CHECK(strstr(vantrel_ctx_message(ctx), "encrypting") != NULL);
  CHECK(strstr(vantrel_ctx_message(ctx), "Encrypt again") != NULL);
  vantrel_ctx_free(ctx);
}

int main(void) {
  test_contexts();
  test_round_trip_and_stored_value();
  test_other_code_page();
  test_plain_with_zero();
  test_utf16();
  test_refusals();
  test_decrypt_many();
  test_decrypt_many_short_of_threads();
  test_context_flags();
  test_double_byte_buffer();
  test_double_byte_encrypt_failure();
  if (failures != 0) {
    fprintf(stderr, "%d check(s) failed\n", failures);
    return 1;
  }
  printf("all checks passed\n");
  return 0;
}
