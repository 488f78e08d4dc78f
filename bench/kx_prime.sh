#!/usr/bin/env bash
# Times hook runs of `kx prime` and `kx retrieve` against a stored graph of
# 20000 files (60000 nodes, about 160 MB). Build first with
#   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DMESHLORE_BENCH=ON && cmake --build build-bench
# Usage: bench/kx_prime.sh [build-folder] [runs]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$(dirname "$0")/threads.sh"
echo "threads: $(bench_threads)"
build="${1:-$root/build-bench}"
runs="${2:-5}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/app/data" "$work/proj"
cp "$build/bin/kx" "$work/app/kx"
"$build/bench/kx_load_retrieve_bench" --write-corpus "$work/app/data/info_graph.json"
echo "graph: $(du -m "$work/app/data/info_graph.json" | cut -f1) MB"
cd "$work/proj"
for cmd in "prime --query 'fix the invoice list error'" "retrieve --query 'checkout button status' --json"; do
  best=""
  for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    eval "env -u KX_CAPABILITY_INDEX '$work/app/kx' $cmd" >/dev/null
    ms=$(( ($(date +%s%N) - start) / 1000000 ))
    [[ -z "$best" || $ms -lt $best ]] && best=$ms
  done
  echo "kx $cmd: best of $runs runs ${best} ms"
done
