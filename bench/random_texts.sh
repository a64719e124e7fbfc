#!/usr/bin/env bash
# Prints COUNT lines of LENGTH characters drawn from letters, digits, space and punctuation, the
# same lines for the same SEED: the plain texts the batch benchmarks seal and time.
# Usage: random_texts.sh COUNT LENGTH SEED
set -euo pipefail
awk -v n="$1" -v len="$2" -v seed="$3" 'BEGIN {
  srand(seed)
  a = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,;-"
  for (i = 0; i < n; i++) {
    line = ""
    for (k = 0; k < len; k++) line = line substr(a, int(rand() * length(a)) + 1, 1)
    print line
  }
}'
