/* How often a single vantrel_encrypt succeeds under each double-byte code page, by plain-text
 * length: the cipher text goes through the code page, and some byte strings are no text there.
 * Usage: vantrel_double_byte_success [--csv] [TRIALS] (default 2000 per cell). The table has a
 * few lengths; --csv gives many (code_page,length,trials,succeeded), which bench/plots.py draws. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vantrel.h"

int main(int argc, char** argv) {
  int csv = 0;
  if (argc > 1 && strcmp(argv[1], "--csv") == 0) {
    csv = 1;
    --argc;
    ++argv;
  }
  const int trials = argc > 1 ? atoi(argv[1]) : 2000;
  const unsigned pages[] = {932, 936, 949, 950};
  const size_t table_lengths[] = {0, 1, 8, 20, 64, 256};
  /* Finer where the rates fall, from all but certain to almost never. */
  const size_t curve_lengths[] = {0,  1,  2,  4,  6,  8,  12, 16, 20, 24,
                                  28, 32, 40, 48, 56, 64, 80, 96, 128};
  const size_t* lengths = csv ? curve_lengths : table_lengths;
  const size_t length_count = csv ? sizeof curve_lengths / sizeof *curve_lengths
                                  : sizeof table_lengths / sizeof *table_lengths;
  const char key[] = "measured key";
  char plain[256];
  for (size_t i = 0; i < sizeof plain; ++i) plain[i] = (char)('a' + i % 26);
  if (csv) {
    printf("code_page,length,trials,succeeded\n");
  } else {
    printf("| code page |");
    for (size_t l = 0; l < length_count; ++l) printf(" %zu bytes |", lengths[l]);
    printf("\n|---|");
    for (size_t l = 0; l < length_count; ++l) printf("---|");
    printf("\n");
  }
  const char* example = NULL;
  static char example_text[512];
  for (size_t p = 0; p < sizeof pages / sizeof *pages; ++p) {
    int32_t error = 0;
    vantrel_ctx* ctx = vantrel_ctx_new_ex(pages[p], 0, &error);
    if (ctx == NULL) {
      fprintf(stderr, "code page %u: error 0x%08x\n", pages[p], (unsigned)error);
      return 1;
    }
    if (!csv) printf("| %u |", pages[p]);
    for (size_t l = 0; l < length_count; ++l) {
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
      if (csv) {
        printf("%u,%zu,%d,%d\n", pages[p], lengths[l], trials, succeeded);
      } else {
        printf(" %.1f %% |", 100.0 * succeeded / trials);
      }
    }
    if (!csv) printf("\n");
    vantrel_ctx_free(ctx);
  }
  if (csv) return 0;
  printf("\n%d single calls per cell, each with a fresh random IV.\n", trials);
  if (example) printf("A failed call says: %s\n", example);
  return 0;
}
