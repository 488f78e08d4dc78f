#!/usr/bin/env bash
# Scans a generated project of N source files (default 20000) with mapsmith
# and prints files/s, MB/s and peak memory. The project is generated once into
# a scratch folder outside the repository and reused by later runs.
#   bench/scan_generated.sh [files] [scratch-folder]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$(dirname "$0")/threads.sh"
echo "threads: $(bench_threads)"
n="${1:-20000}"
scratch="${2:-/tmp/meshlore-bench-generated-$n}"
bin="$root/build/bin/mapsmith"
[[ -x "$bin" ]] || bash "$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF

if [[ ! -f "$scratch/.complete" ]]; then
  rm -rf "$scratch" && mkdir -p "$scratch/project"
  per_dir=200
  for ((i = 0; i < n; i++)); do
    d="$scratch/project/pkg$((i / per_dir))/mod$((i % 7))"
    [[ -d "$d" ]] || mkdir -p "$d"
    case $((i % 4)) in
      0) printf 'import { api } from "../lib/api%d";\n\nexport interface Item%d {\n  id: number;\n  name: string;\n}\n\nexport async function loadItem%d(id: number): Promise<Item%d> {\n  const res = await fetch(`/api/items/${id}`);\n  return res.json();\n}\n\nfunction formatItem%d(item: Item%d) {\n  return `${item.id}: ${item.name}`;\n}\n' $i $i $i $i $i $i >"$d/item$i.ts" ;;
      1) printf '"""Service module %d: stores and loads records."""\nimport os\nfrom app.models import Record%d\n\n\nclass RecordService%d:\n    def __init__(self, store):\n        self.store = store\n\n    def load(self, key):\n        return self.store.get(key)\n\n\ndef build_service_%d():\n    return RecordService%d(dict())\n' $i $i $i $i $i >"$d/service$i.py" ;;
      2) printf '#include <stdio.h>\n#include "util%d.h"\n\nstruct Buffer%d {\n  char *data;\n  int len;\n};\n\nint buffer_len_%d(const struct Buffer%d *b) {\n  return b ? b->len : 0;\n}\n' $i $i $i $i >"$d/buf$i.c" ;;
      3) printf '# Notes %d\n\nThis folder holds the handlers for batch %d. See the API guide.\n\n## Usage\n\nCall the loader, then format the result.\n' $i $i >"$d/README$i.md" ;;
    esac
  done
  touch "$scratch/.complete"
fi

bytes=$(find "$scratch/project" -type f -printf '%s\n' | awk '{s+=$1} END {print s}')
out="$scratch/out"
rm -rf "$out" && mkdir -p "$out"
stats="$scratch/time.txt"
start=$(date +%s.%N)
/usr/bin/time -v -o "$stats" "$bin" --force-json --root "$scratch/project" --out "$out/info_graph.json"
end=$(date +%s.%N)
peak_kb=$(awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' "$stats")
awk -v n="$n" -v b="$bytes" -v s="$start" -v e="$end" -v kb="$peak_kb" 'BEGIN {
  t = e - s
  printf "files: %d, MB: %.1f, seconds: %.2f, files/s: %.0f, MB/s: %.2f, peak RSS: %.0f MB\n", n, b / 1e6, t, n / t, b / 1e6 / t, kb / 1024
}'
