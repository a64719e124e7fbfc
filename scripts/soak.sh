#!/usr/bin/env bash
# Runs scripts/test.sh RUNS times (default 5) under a CPU and memory load on every core
# (stress-ng), then RUNS times held to 2 cores (taskset), as a loaded CI machine would; prints
# each run's status and time. Long (about 20 minutes a run): never part of CI.
set -uo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
# SOAK_PHASES picks the halves to run (loaded, two-cores), so they can run at different times.
phases=${SOAK_PHASES:-loaded two-cores}
logs=${SOAK_LOGS:-build/soak}
mkdir -p "$logs"
scripts/install-deps.sh --windows --soak

run() {
  local name=$1
  shift
  for i in $(seq 1 "$runs"); do
    local start=$SECONDS
    if "$@" scripts/test.sh >"$logs/$name-$i.log" 2>&1; then status=passed; else status=FAILED; fi
    echo "$name run $i of $runs: $status in $((SECONDS - start)) s ($logs/$name-$i.log)"
  done
}

if [[ " $phases " == *" loaded "* ]]; then
  # Every core busy and a quarter of the memory in use beside the tests.
  stress-ng --cpu 0 --vm 2 --vm-bytes 25% --timeout 0 --quiet &
  stress=$!
  trap 'kill "$stress" 2>/dev/null' EXIT
  run loaded env
  kill "$stress"
  wait "$stress" 2>/dev/null
  trap - EXIT
fi

if [[ " $phases " == *" two-cores "* ]]; then
  run two-cores env JOBS=2 taskset -c 0,1
fi
