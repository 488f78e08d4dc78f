#!/usr/bin/env bash
# Checks that two builds give the same bytes from the programs that store and
# read the installation's graph, and from the syntax-tree scanner, on one
# tree: kx scan (its report and graph), kx retrieve (text and --json), kx
# prime, satchel and kxc-launch --dry-run for a few questions, and mapsmith_ast's graph, index and
# report (AST=0 leaves the syntax-tree scanner out). Each build runs from a
# private copy of its program folder, so the data folders stay apart. Pass
# the two program folders (e.g. build/bin):
#   bench/compare_programs.sh REFERENCE_BIN NEW_BIN TREE [QUESTION...]
set -euo pipefail
source "$(dirname "$0")/threads.sh"
echo "threads: $(bench_threads)"
[[ $# -ge 3 ]] || { echo "usage: $0 REFERENCE_BIN NEW_BIN TREE [QUESTION...]" >&2; exit 2; }
ref="$(realpath "$1")" new="$(realpath "$2")" tree="$(realpath "$3")"
shift 3
[[ $# -gt 0 ]] || set -- "how are database migrations applied" "where is the csrf token checked" \
  "template rendering context processors" "fix the bug in url routing" "add a test for the cache backend"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

for label in ref new; do
  src=$ref
  [[ $label == new ]] && src=$new
  bin="$scratch/$label-bin" out="$scratch/$label"
  cp -r "$src" "$bin" && rm -rf "$bin/data" && mkdir -p "$out" "$scratch/$label-ast"
  "$bin/kx" scan --root "$tree" | sed "s#$bin#BIN#" >"$out/scan.txt"
  cp "$bin/data/info_graph.json" "$out/kx_graph.json"
  for q in "$@"; do
    "$bin/kx" retrieve --query "$q" >>"$out/retrieve.txt"
    "$bin/kx" retrieve --query "$q" --json >>"$out/retrieve.json"
    "$bin/kx" prime --query "$q" >>"$out/prime.txt"
    "$bin/satchel" "$q" "$tree" >>"$out/satchel.txt"
    "$bin/kxc-launch" --dry-run -r "$tree" "$q" >>"$out/launch.txt"
  done
  [[ "${AST:-1}" == 0 ]] ||
    (cd "$scratch/$label-ast" && "$bin/mapsmith_ast" --root "$tree" >"$out/ast_report.txt" &&
      cp .meshlore/info_graph.json "$out/ast_graph.json" && cp .meshlore/symbol_index.json "$out/ast_index.json")
done
if diff -rq "$scratch/ref" "$scratch/new"; then
  echo "same    kx scan/retrieve/prime, satchel, kxc-launch$([[ "${AST:-1}" == 0 ]] || echo ", mapsmith_ast") $tree ($(du -sh "$scratch/new" | cut -f1) compared)"
else
  echo "DIFFERS kx scan/retrieve/prime, satchel, kxc-launch$([[ "${AST:-1}" == 0 ]] || echo ", mapsmith_ast") $tree"
  exit 1
fi
