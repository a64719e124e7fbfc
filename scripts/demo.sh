#!/usr/bin/env bash
# The main job: encrypts a sample text with the command-line tool and decrypts it again.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)" --target vantrel >/dev/null

vantrel=build/native/cli/vantrel
text="Año nuevo, cifra nueva: €100 por café"
export VANTREL_DEMO_KEY="demo key"
cipher=$("$vantrel" encrypt --pass env:VANTREL_DEMO_KEY "$text")
plain=$("$vantrel" decrypt --pass env:VANTREL_DEMO_KEY "$cipher")
printf 'plain text:   %s\ncipher text:  %s (base64 of the cipher buffer)\ndecrypted:    %s\n' \
  "$text" "$cipher" "$plain"
[ "$plain" = "$text" ]
