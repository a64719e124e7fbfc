/* How often a single vantrel_encrypt succeeds under each double-byte code page, by plain-text
 * length: the cipher text goes through the code page, and some byte strings are no text there.
 * Usage: vantrel_double_byte_success [TRIALS] (default 2000 per cell). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vantrel.h"

int main(int argc, char** argv) {
  const int trials = argc > 1 ? atoi(argv[1]) : 2000;
  const unsigned pages[] = {932, 936, 949, 950};
  const size_t lengths[] = {0, 1, 8, 20, 64, 256};
  const char key[] = "measured key";
  char plain[256];
  for (size_t i = 0; i < sizeof plain; ++i) plain[i] = (char)('a' + i % 26);
  printf("| code page |");
  for (size_t l = 0; l < sizeof lengths / sizeof *lengths; ++l) printf(" %zu bytes |", lengths[l]);
  printf("\n|---|");
  for (size_t l = 0; l < sizeof lengths / sizeof *lengths; ++l) printf("---|");
  printf("\n");
  const char* example = NULL;
  static char example_text[512];
  for (size_t p = 0; p < sizeof pages / sizeof *pages; ++p) {
    int32_t error = 0;
    vantrel_ctx* ctx = vantrel_ctx_new_ex(pages[p], 0, &error);
    if (ctx == NULL) {
      fprintf(stderr, "code page %u: error 0x%08x\n", pages[p], (unsigned)error);
      return 1;
    }
    printf("| %u |", pages[p]);
    for (size_t l = 0; l < sizeof lengths / sizeof *lengths; ++l) {
      int succeeded = 0;
      for (int t = 0; t < trials; ++t) {
        unsigned char* cipher = NULL;
        size_t cipher_len = 0;
        if (vantrel_encrypt(ctx, plain, lengths[l], key, strlen(key), &cipher, &cipher_len) == 0) {
          ++succeeded;
          vantrel_free(cipher);
        } else if (example == NULL) {
          snprintf(example_text, sizeof example_text, "%s", vantrel_ctx_message(ctx));
          example = example_text;
        }
      }
      printf(" %.1f %% |", 100.0 * succeeded / trials);
    }
    printf("\n");
    vantrel_ctx_free(ctx);
  }
  printf("\n%d single calls per cell, each with a fresh random IV.\n", trials);
  if (example) printf("A failed call says: %s\n", example);
  return 0;
}
