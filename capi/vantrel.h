/* libvantrel: the Vantrel cipher for C programs.
 *
 * A vantrel_ctx is one cipher object, like one clsVantrel of the COM component, in one Windows
 * ANSI code page. Each call's key text stands alone: nothing of an earlier call's key is used.
 * The empty key text (or one of U+0000 only), whose key schedule is all zero and which anyone can
 * try, is refused with VANTREL_E_INVALID_ARG unless the context was made with
 * VANTREL_CTX_ALLOW_EMPTY_KEY. A key text or plain text holding a character that the code page
 * cannot represent is refused with VANTREL_E_NO_MAPPING unless the context was made with
 * VANTREL_CTX_LOSSY, since the component keeps '?' or a look-alike in its place (so different key
 * texts would open each other's cipher texts).
 * The library keeps no global state; contexts share nothing. One context must not be used by two
 * threads at once; different contexts may be used on different threads freely.
 *
 * Every call returns 0 or an error number (the component's raised-error numbers, see below).
 * On failure no output is allocated, the output pointers are left as they were, and
 * vantrel_ctx_message() describes the error. Outputs are allocated by the library and released
 * with vantrel_free(); each also ends in a terminating zero that its length does not count. */
#ifndef VANTREL_H
#define VANTREL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The component's own messages: wrong key, damaged or cut cipher text, the attempt bound, ... */
#define VANTREL_E_LIBRARY ((int32_t)0x80040000)
/* A length would leave the signed 32-bit range. */
#define VANTREL_E_OVERFLOW ((int32_t)0x8002000A)
/* A key text's code-page form is shorter than the key schedule needs. */
#define VANTREL_E_OUT_OF_RANGE ((int32_t)0x8002000B)
/* A buffer could not be allocated; for vantrel_decrypt_many, whose message then names jobs, the
 * memory or threads of the whole call. */
#define VANTREL_E_OUT_OF_MEMORY ((int32_t)0x8007000E)
/* Invalid UTF-8 or UTF-16, or a character the context's code page cannot represent (the
 * component would store '?' in its place, and the text would not come back). */
#define VANTREL_E_NO_MAPPING ((int32_t)0x80070459)
/* A NULL pointer where the call needs one (or NULL data with a non-zero length). */
#define VANTREL_E_INVALID_ARG ((int32_t)0x80070057)
/* An unforeseen failure inside the library. */
#define VANTREL_E_UNEXPECTED ((int32_t)0x8000FFFF)

typedef struct vantrel_ctx vantrel_ctx;

/* The flags of vantrel_ctx_new_ex. */
/* Accept the empty key text: the all-zero key schedule, as the DLL gives a fresh object. */
#define VANTREL_CTX_ALLOW_EMPTY_KEY 0x1u
/* Accept characters that the code page cannot represent, in key and plain texts, as the DLL
 * does: each becomes the code page's '?' or best fit. Opens cipher texts that the DLL made under
 * such key texts. */
#define VANTREL_CTX_LOSSY 0x2u

/* The most threads a batch call takes. */
#define VANTREL_MOST_JOBS 256u

/* The library's version, e.g. "1.0.0". */
const char* vantrel_version(void);

/* A new context working in the Windows ANSI code page `codepage` (0 means 1252), with flags
 * (VANTREL_CTX_...). NULL on failure, with *error (when error is not NULL) set to
 * VANTREL_E_INVALID_ARG for an unsupported code page or unknown flags, or VANTREL_E_OUT_OF_MEMORY;
 * 0 on success. */
vantrel_ctx* vantrel_ctx_new_ex(unsigned codepage, unsigned flags, int32_t* error);
/* vantrel_ctx_new_ex(codepage, 0, NULL). */
vantrel_ctx* vantrel_ctx_new(unsigned codepage);
/* The flags the context was made with. */
unsigned vantrel_ctx_flags(const vantrel_ctx* ctx);
/* Releases the context and wipes the key text it remembers; NULL is allowed. */
void vantrel_ctx_free(vantrel_ctx* ctx);
/* The code page the context works in (1252 for a context made with 0). */
unsigned vantrel_ctx_codepage(const vantrel_ctx* ctx);
/* The description of the last call's error as UTF-8, "" after a call that succeeded. Valid until
 * the next call on the context. */
const char* vantrel_ctx_message(const vantrel_ctx* ctx);

/* Seals a plain text. plain and key: UTF-8. cipher: the cipher buffer, the cipher text in the
 * context's code page (one byte per cipher character in a single-byte code page); it holds no 0
 * byte. */
int32_t vantrel_encrypt(vantrel_ctx* ctx, const char* plain, size_t plain_len, const char* key,
                        size_t key_len, unsigned char** cipher, size_t* cipher_len);
/* Opens a cipher buffer. Under a double-byte code page it is read as the cipher text its bytes
 * make in that code page, as the DLL reads one. The plain text may hold U+0000; plain_len counts
 * its bytes. */
int32_t vantrel_decrypt(vantrel_ctx* ctx, const unsigned char* cipher, size_t cipher_len,
                        const char* key, size_t key_len, char** plain, size_t* plain_len);

/* The same with UTF-16 texts (native byte order, lengths in 16-bit units), the cipher text as the
 * characters a Unicode client of the component stores. */
int32_t vantrel_encrypt16(vantrel_ctx* ctx, const uint16_t* plain, size_t plain_len,
                          const uint16_t* key, size_t key_len, uint16_t** cipher,
                          size_t* cipher_len);
int32_t vantrel_decrypt16(vantrel_ctx* ctx, const uint16_t* cipher, size_t cipher_len,
                          const uint16_t* key, size_t key_len, uint16_t** plain, size_t* plain_len);

/* One value's result in a batch. */
typedef struct vantrel_outcome {
  int32_t error; /* 0, or the error number this value raised */
  char* text;    /* error 0: the plain text (UTF-8); otherwise the error's description */
  size_t text_len;
} vantrel_outcome;

/* Opens count cipher buffers under one key text, each exactly as vantrel_decrypt on this context
 * would, except that a failing value does not stop the others. jobs: the threads to use (0: one
 * per core; at most VANTREL_MOST_JOBS, else VANTREL_E_INVALID_ARG), each with a cipher object of
 * its own; where the system cannot start that many, the call goes on with those it could (the
 * calling thread alone when none). On success *outcomes receives count outcomes in input order,
 * all in one allocation for one vantrel_free(). The call itself fails only for bad arguments, a
 * refused key text or lack of memory (VANTREL_E_OUT_OF_MEMORY, its message naming fewer jobs). */
int32_t vantrel_decrypt_many(vantrel_ctx* ctx, const unsigned char* const* ciphers,
                             const size_t* cipher_lens, size_t count, const char* key,
                             size_t key_len, unsigned jobs, vantrel_outcome** outcomes);

/* Releases an output of the library; NULL is allowed. */
void vantrel_free(void* buffer);

#ifdef __cplusplus
}
#endif

#endif /* VANTREL_H */
