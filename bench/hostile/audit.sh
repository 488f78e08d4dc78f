# The audit on hostile graphs: a long chain of reference edges whose last file
# names every file of the chain (each id it names closes a cycle with the
# whole path above it), and objects of many keys at each place the graph
# reader keeps them.
# shellcheck shell=bash
source "$HOSTILE_LIB"

# chain_graph PROJECT COUNT: COUNT Markdown file nodes, each referencing the
# next, the last one referencing a file that references all of them; edges
# listed in chain order, so the search walks the whole chain before the hub.
chain_graph() {
  python3 - "$1" "$2" <<'EOF'
import json, os, sys
root, n = sys.argv[1], int(sys.argv[2])
name = lambda i: f"d{i // 400:03d}/c{i:05d}.md"
ids = [name(i) for i in range(n)] + ["zz/all.md"]
edges = [{"from": ids[i], "to": ids[i + 1], "rel": "references"} for i in range(n)]
edges += [{"from": ids[n], "to": ids[i], "rel": "references"} for i in range(n)]
nodes = [{"id": i, "kind": "file", "path": i} for i in ids]
os.makedirs(f"{root}/.meshlore", exist_ok=True)
with open(f"{root}/.meshlore/info_graph.json", "w") as f:
    json.dump({"root": root, "nodes": nodes, "edges": edges}, f, indent=2)
EOF
}

# chain_files PROJECT COUNT: the same project as Markdown files (at most 400
# a folder, under the scanner's folder cap), for a graph the scanner makes.
chain_files() {
  python3 - "$1" "$2" <<'EOF'
import os, sys
root, n = sys.argv[1], int(sys.argv[2])
name = lambda i: f"d{i // 400:03d}/c{i:05d}.md"
for i in range(n + 1):
    path = name(i) if i < n else "zz/all.md"
    os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
    with open(os.path.join(root, path), "w") as f:
        if i < n:
            f.write(f"# c{i}\nSee {name(i + 1) if i + 1 < n else 'zz/all.md'}\n")
        else:
            f.write("# all\n" + "".join(f"- {name(k)}\n" for k in range(n)))
EOF
}

# keys_graph PROJECT PLACE COUNT: a graph with one object of COUNT keys at
# PLACE: the top level, a node, or the value of a node's kept key.
keys_graph() {
  python3 - "$1" "$2" "$3" <<'EOF'
import os, sys
root, place, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
keys = "".join(f'"k{i}": {i}, ' for i in range(n))
symbol = '{"id": "a.ts::f", "kind": "symbol", "exported": true, "file": "a.ts", "line_start": 1, '
if place == "top":
    text = "{" + keys + '"nodes": [{"id": "a.ts", "kind": "file"}], "edges": []}'
elif place == "node":
    text = '{"nodes": [{' + keys + '"id": "a.ts", "kind": "file"}], "edges": []}'
else:
    text = '{"nodes": [' + symbol + '"name": {' + keys[:-2] + '}}], "edges": []}'
os.makedirs(f"{root}/.meshlore", exist_ok=True)
with open(f"{root}/.meshlore/info_graph.json", "w") as f:
    f.write(text)
EOF
}

# report_size ROW LABEL PROJECT: the JSON report's size, the figure the chain
# makes grow ("none" when a stopped run wrote none).
report_size() {
  local size=none
  if [[ -f "$3/.meshlore/audit_report.json" ]]; then size="$(($(stat -c %s "$3/.meshlore/audit_report.json") / 1024)) KB"; fi
  printf '%-8s %-58s %10s %10s\n' "$1" "$2" "-" "$size"
}

for n in 1000 2000 4000 8000; do
  p="$SCRATCH/chain$n"
  chain_graph "$p" "$n"
  measure 4 "audit, chain of $n files + one naming all" "$BIN/audit" --root "$p" --no-color
  report_size 4 "  its audit_report.json" "$p"
  rm -rf "$p"
done

p="$SCRATCH/scanned"
chain_files "$p" 8000
"$BIN/mapsmith" --root "$p" --out "$p/.meshlore/info_graph.json" --force-json >/dev/null
measure 4 "audit, 8000 Markdown files scanned by mapsmith" "$BIN/audit" --root "$p" --no-color
report_size 4 "  its audit_report.json" "$p"
rm -rf "$p"

for n in 10000 20000 40000 80000; do
  p="$SCRATCH/top$n"
  keys_graph "$p" top "$n"
  measure 10 "audit, graph's top level of $n keys" "$BIN/audit" --root "$p" --no-color
  rm -rf "$p"
done
for place in node value; do
  p="$SCRATCH/$place"
  keys_graph "$p" "$place" 80000
  label="a node of 80000 keys"
  [[ $place == value ]] && label="a node's name holding 80000 keys"
  measure 10 "audit, $label" "$BIN/audit" --root "$p" --no-color
  rm -rf "$p"
done
