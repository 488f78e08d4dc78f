#!/usr/bin/env bash
# Checks that two builds of mapsmith write the same bytes on the same trees:
# the graph file, the symbol index and the report, in JSON mode and (with
# --sqlite) in SQLite mode, where every table of the database is compared row
# by row. Each scan runs fresh and again over its own output, so the reuse of
# a previous graph is compared too. Build the reference from the commit to
# compare against (for example a worktree of main) and pass both programs:
#   bench/compare_outputs.sh [--sqlite] REFERENCE_MAPSMITH NEW_MAPSMITH TREE...
set -euo pipefail
source "$(dirname "$0")/threads.sh"
echo "threads: $(bench_threads)"
sqlite=0
if [[ "${1:-}" == "--sqlite" ]]; then sqlite=1; shift; fi
[[ $# -ge 3 ]] || { echo "usage: $0 [--sqlite] REFERENCE_MAPSMITH NEW_MAPSMITH TREE..." >&2; exit 2; }
ref="$(realpath "$1")" new="$(realpath "$2")"
shift 2
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# Rows of every table, in a stable order, as text.
dump_db() {
  python3 - "$1" <<'EOF'
import sqlite3, sys
c = sqlite3.connect(sys.argv[1])
print("journal", c.execute("PRAGMA journal_mode").fetchone()[0])
print("page_size", c.execute("PRAGMA page_size").fetchone()[0])
for row in c.execute("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY rowid"):
    print("schema", repr(row))
for (name,) in c.execute("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"):
    print("table", name)
    for row in c.execute(f'SELECT * FROM "{name}" ORDER BY rowid'):
        print(repr(row))
EOF
}

# Runs one program twice (fresh, then over its own output) and keeps what it
# wrote under $scratch/$2. The output folder has the same name for both
# programs, since the SQLite stub records the database path.
run_one() {
  local bin="$1" label="$2" tree="$3" mode="$4" out="$scratch/out"
  rm -rf "$out" "$scratch/$label" && mkdir -p "$out" "$scratch/$label"
  for pass in fresh again; do
    "$bin" "$mode" --root "$tree" --out "$out/info_graph.json" >"$scratch/$label/report.$pass"
    cp "$out/info_graph.json" "$scratch/$label/info_graph.json.$pass"
    cp "$out/symbol_index.json" "$scratch/$label/symbol_index.json.$pass"
    if [[ "$mode" == --force-sqlite ]]; then dump_db "$out/info_graph.db" >"$scratch/$label/db.$pass"; fi
  done
}

status=0
modes=(--force-json)
[[ $sqlite == 1 ]] && modes+=(--force-sqlite)
for tree in "$@"; do
  for mode in "${modes[@]}"; do
    run_one "$ref" ref "$tree" "$mode"
    run_one "$new" new "$tree" "$mode"
    if diff -rq "$scratch/ref" "$scratch/new"; then
      echo "same    $mode $tree ($(du -sh "$scratch/new" | cut -f1) compared)"
    else
      echo "DIFFERS $mode $tree"
      status=1
    fi
  done
done
exit $status
