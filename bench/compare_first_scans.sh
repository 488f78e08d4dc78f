#!/usr/bin/env bash
# Checks that two builds store the same graph bytes from every program that
# scans a project when the installation has no graph yet: kx scan, the
# retrieval engine's first load (kx prime), satchel and kxc-launch
# (--dry-run), each with what it prints (the launcher's build time masked).
# Each program runs from a private copy of its build's program folder with
# no data folder, so each one's scan is a first scan. Within the new build
# the four graphs must also be one and the same. Pass the two program
# folders (e.g. build/bin):
#   bench/compare_first_scans.sh REFERENCE_BIN NEW_BIN TREE [QUESTION]
set -euo pipefail
source "$(dirname "$0")/threads.sh"
echo "threads: $(bench_threads)"
[[ $# -ge 3 ]] || { echo "usage: $0 REFERENCE_BIN NEW_BIN TREE [QUESTION]" >&2; exit 2; }
ref="$(realpath "$1")" new="$(realpath "$2")" tree="$(realpath "$3")"
question="${4:-where is the cache backend configured}"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# fresh LABEL SRC: a program folder copied from SRC with no data folder.
fresh() {
  rm -rf "$scratch/bin-$1" && cp -r "$2" "$scratch/bin-$1" && rm -rf "$scratch/bin-$1/data"
  echo "$scratch/bin-$1"
}

for label in ref new; do
  src=$ref
  [[ $label == new ]] && src=$new
  out="$scratch/$label"
  mkdir -p "$out"
  bin="$(fresh scan "$src")"
  "$bin/kx" scan --root "$tree" | sed "s#$bin#BIN#" >"$out/kx_scan.txt"
  cp "$bin/data/info_graph.json" "$out/kx_scan.json"
  bin="$(fresh load "$src")"
  MESHLORE_PROJECT_ROOT="$tree" "$bin/kx" prime --query "$question" >"$out/kx_prime.txt"
  cp "$bin/data/info_graph.json" "$out/kx_prime.json"
  bin="$(fresh satchel "$src")"
  "$bin/satchel" "$question" "$tree" >"$out/satchel.txt"
  cp "$bin/data/info_graph.json" "$out/satchel.json"
  bin="$(fresh launch "$src")"
  "$bin/kxc-launch" --dry-run -r "$tree" "$question" >"$out/launch.txt" 2>"$out/launch.err"
  sed -i 's/Graph built in [0-9.]*s/Graph built in Ns/' "$out/launch.err"
  cp "$bin/data/info_graph.json" "$out/launch.json"
done
status=0
for g in kx_prime satchel launch; do
  cmp -s "$scratch/new/kx_scan.json" "$scratch/new/$g.json" || { echo "DIFFERS new kx scan graph vs $g's"; status=1; }
done
if diff -rq "$scratch/ref" "$scratch/new"; then
  echo "same    first scans of kx scan, kx prime, satchel, kxc-launch $tree ($(du -sh "$scratch/new/kx_scan.json" | cut -f1) graph)"
else
  echo "DIFFERS first scans $tree"
  status=1
fi
exit $status
