#!/usr/bin/env bash
# The tool's man page and bash completion: the page renders without a warning, the completion
# offers exactly the options the tool's help names, and completes values as a user types them.
# Usage: cli_docs.sh VANTREL MAN_PAGE COMPLETION
set -uo pipefail
vantrel=$1 page=$2 completion=$3
passed=0 failed=0
check() {  # name, expected, actual
  if [ "$2" = "$3" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAIL %s\n  expected: %s\n  actual:   %s\n' "$1" "$2" "$3"
  fi
}

warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
check "man page renders cleanly" "" "$warnings"
check "man page names every option" "" "$(
  { "$vantrel" encrypt --help; "$vantrel" rekey --help; } | grep -o -- '--[a-z][a-z-]*' |
    sort -u | while read -r o; do
    grep -q -- "$(printf '%s' "$o" | sed 's/-/\\\\-/g')" "$page" || printf '%s ' "$o"
  done)"

# shellcheck source=/dev/null
source /usr/share/bash-completion/bash_completion
# shellcheck source=/dev/null
source "$completion"
complete_line() {  # the command line up to the cursor; prints the offers, sorted
  COMP_LINE=$1
  COMP_POINT=${#1}
  read -r -a COMP_WORDS <<<"$1"
  [[ $1 == *' ' ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _vantrel vantrel "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
}

help_options=$({ "$vantrel" encrypt --help; "$vantrel" decrypt --help; "$vantrel" rekey --help; } |
  grep -o -- '--[a-z][a-z-]*' | sort -u | tr '\n' ' ')
check "options are those of --help" "$help_options" "$(complete_line 'vantrel encrypt --')"
check "commands" "--help --version decrypt encrypt help rekey " "$(complete_line 'vantrel ')"
check "help takes a command" "encrypt " "$(complete_line 'vantrel help en')"
check "formats" "hex " "$(complete_line 'vantrel decrypt --format h')"
check "formats after =" "raw " "$(complete_line 'vantrel decrypt --format=ra')"
check "key sources" "env: fd: file: pass: " "$(complete_line 'vantrel encrypt --pass ')"
export VANTREL_DOCS_TEST_KEY=x
check "env: names variables" "VANTREL_DOCS_TEST_KEY " \
  "$(complete_line 'vantrel encrypt --pass env:VANTREL_DOCS_TEST_K')"
check "code pages" "1250 1251 1252 1253 1254 1255 1256 1257 1258 " \
  "$(complete_line 'vantrel encrypt --codepage 125')"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
