#!/usr/bin/env bash
# Ranking and packing on a large graph: kx retrieve with questions of growing
# length, and kxc-launch --dry-run with a growing --max-files. The graph is
# synthetic (files of a made-up project, seven symbols each, their "contains"
# edges and some imports), stored in a private copy of the program folder,
# since both programs read the graph of the data folder beside them.
# shellcheck source=lib.sh
source "$HOSTILE_LIB"

FILES="${RANK_FILES:-20750}"
cp -r "$BIN" "$SCRATCH/bin"
rm -rf "$SCRATCH/bin/data"
mkdir -p "$SCRATCH/bin/data" "$SCRATCH/proj"

python3 - "$SCRATCH/proj" "$FILES" >"$SCRATCH/bin/data/info_graph.json" <<'PY'
import json, random, sys
root, files = sys.argv[1], int(sys.argv[2])
rng = random.Random(25)
words = ["order", "payment", "invoice", "checkout", "user", "account", "cache", "session", "token", "route",
         "button", "modal", "card", "table", "form", "badge", "page", "list", "detail", "status", "config",
         "parser", "reader", "writer", "queue", "worker", "store", "hooks", "utils", "services", "views"]
dirs = ["src/api", "src/pages", "src/components/ui", "src/components/features", "src/services", "lib/store",
        "tests", "docs", "pkg/core", "cmd/tool"]
exts = [".py", ".ts", ".tsx", ".go", ".js", ".md", ".c"]
nodes, edges = [], []
for f in range(files):
    d = rng.choice(dirs)
    stem = "_".join(rng.sample(words, 2))
    fid = f"{d}/{stem}_{f}{rng.choice(exts)}"
    kw = rng.sample(words, 4)
    nodes.append({"id": fid, "kind": "file", "path": fid, "ext": fid[fid.rfind('.'):], "size": 900,
                  "keywords": kw, "content": "x = 1\n" * 10,
                  "summary": f"Handles {' '.join(kw)}. Contains 7 functions/classes.", "file_hash": "00000000"})
    for s in range(7):
        name = f"{rng.choice(words)}_{rng.choice(words)}_{s}"
        nodes.append({"id": f"{fid}::{name}", "kind": "symbol", "path": fid, "ext": fid[fid.rfind('.'):],
                      "size": 3, "keywords": name.split("_")[:2], "symbol_type": "use_case", "name": name,
                      "line_start": 3 * s, "line_end": 3 * s + 2, "body_hash": "00000000",
                      "confidence": rng.choice(["high", "medium"]), "exported": True})
        edges.append({"from": fid, "to": f"{fid}::{name}", "rel": "contains"})
    if f:
        edges.append({"from": fid, "to": nodes[rng.randrange(len(nodes) - 8) // 8 * 8]["id"], "rel": "imports"})
symbols = sum(1 for n in nodes if n["kind"] == "symbol")
json.dump({"root": root, "node_count": len(nodes), "edge_count": len(edges), "file_count": len(nodes) - symbols,
           "symbol_count": symbols, "nodes": nodes, "edges": edges}, sys.stdout, indent=2)
PY
nodes="$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["node_count"])' "$SCRATCH/bin/data/info_graph.json")"

# question KB FILE: random words, some of them the graph's own, KB kilobytes long.
question() {
  python3 - "$1" >"$2" <<'PY'
import random, sys
rng = random.Random(int(float(sys.argv[1]) * 10))
words = ["order", "payment", "invoice", "checkout", "button", "status", "cache", "route", "worker"]
out, size = [], 0
while size < float(sys.argv[1]) * 1024:
    w = rng.choice(words) if rng.random() < 0.05 else "".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(3, 9)))
    out.append(w)
    size += len(w) + 1
sys.stdout.write(" ".join(out))
PY
}

short="why does the payment button show the wrong order status"
measure 5 "kx retrieve, short question ($nodes nodes)" "$SCRATCH/bin/kx" retrieve --query "$short"
for kb in 7.5 15 30 60; do
  question "$kb" "$SCRATCH/q"
  measure 5 "kx retrieve, $kb KB question ($nodes nodes)" "$SCRATCH/bin/kx" retrieve --query "$(cat "$SCRATCH/q")"
done
measure 5 "kxc-launch --dry-run, short question" \
  "$SCRATCH/bin/kxc-launch" --dry-run -r "$SCRATCH/proj" "$short"
question 60 "$SCRATCH/q"
measure 5 "kxc-launch --dry-run, 60 KB question" \
  "$SCRATCH/bin/kxc-launch" --dry-run -r "$SCRATCH/proj" "$(cat "$SCRATCH/q")"
for n in 8 25 100 400 1600; do
  measure 12 "kxc-launch --dry-run --max-files $n ($nodes nodes)" \
    "$SCRATCH/bin/kxc-launch" --dry-run -r "$SCRATCH/proj" --max-files "$n" "$short"
done
