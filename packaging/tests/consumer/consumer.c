/* Seals and opens one text through the installed library; prints the library's version. */
#include <stdio.h>
#include <string.h>
#include <vantrel.h>

int main(void) {
  vantrel_ctx* ctx = vantrel_ctx_new(0);
  unsigned char* cipher = NULL;
  char* plain = NULL;
  size_t cipher_len = 0, plain_len = 0;
  const char text[] = "stored text", key[] = "key text";
  /* The chain stops at the first failure, so the outputs are read only after both calls returned
     0. The length is compared before memcmp, which keeps the comparison within both buffers. */
  if (ctx == NULL ||
      vantrel_encrypt(ctx, text, strlen(text), key, strlen(key), &cipher, &cipher_len) != 0 ||
      vantrel_decrypt(ctx, cipher, cipher_len, key, strlen(key), &plain, &plain_len) != 0 ||
      plain_len != strlen(text) || memcmp(plain, text, plain_len) != 0) {
    /* The chain may have stopped because no context was made, hence the check. */
    fprintf(stderr, "round trip failed: %s\n", ctx ? vantrel_ctx_message(ctx) : "no context");
    return 1;
  }
  printf("libvantrel %s\n", vantrel_version());
  vantrel_free(plain);
  vantrel_free(cipher);
  vantrel_ctx_free(ctx);
  return 0;
}
