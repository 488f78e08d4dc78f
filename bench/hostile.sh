#!/usr/bin/env bash
# Hostile inputs: each script in bench/hostile/ generates inputs of growing
# size for one program and prints the wall time and peak memory of each run,
# so that growth faster than linear shows at a glance. Inputs are made in a
# scratch folder and removed afterwards; a run over LIMIT seconds (default 60)
# is stopped and shown as such.
#   bench/hostile.sh [BIN_DIR] [script-name...]   (default BIN_DIR: build/bin)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$(dirname "$0")/threads.sh"
echo "threads: $(bench_threads)"
export BIN="$(realpath "${1:-$root/build/bin}")"
shift || true
export HOSTILE_LIB="$root/bench/hostile/lib.sh"
scripts=()
if [[ $# -gt 0 ]]; then
  for n in "$@"; do scripts+=("$root/bench/hostile/$n.sh"); done
else
  for f in "$root"/bench/hostile/*.sh; do [[ "$(basename "$f")" == lib.sh ]] || scripts+=("$f"); done
fi
printf '%-8s %-58s %10s %10s\n' "row" "input" "seconds" "peak MB"
for s in "${scripts[@]}"; do bash "$s"; done
