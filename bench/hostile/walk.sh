# Project walks: folder links forming a chain, and deep folders.
# shellcheck shell=bash
source "$HOSTILE_LIB"

# kx writes its data folder beside its own file: run a copy.
mkdir -p "$SCRATCH/bin"
cp "$BIN/kx" "$SCRATCH/bin/kx"

# chain DIR N: folders c0 .. c<N-1> side by side, each with one file and two
# links to the next, so that walking by paths doubles at every level.
chain() {
  local dir="$1" n="$2" i
  mkdir -p "$dir"
  for ((i = 0; i < n; i++)); do
    mkdir -p "$dir/c$i"
    printf 'def f%d():\n    return %d\n' "$i" "$i" >"$dir/c$i/f.py"
    if ((i + 1 < n)); then
      ln -s "../c$((i + 1))" "$dir/c$i/x"
      ln -s "../c$((i + 1))" "$dir/c$i/y"
    fi
  done
}

# file_nodes GRAPH: how many file nodes a graph file holds.
file_nodes() {
  python3 -c 'import json,sys; print(sum(1 for n in json.load(open(sys.argv[1]))["nodes"] if n.get("kind") == "file"))' "$1" 2>/dev/null || echo "?"
}

for n in 8 10 12 14 15; do
  root="$SCRATCH/chain$n"
  chain "$root" "$n"
  measure 2 "mapsmith, link chain of $n folders" "$BIN/mapsmith" --root "$root" --out "$SCRATCH/g.json" --force-json
  echo "         file nodes: $(file_nodes "$SCRATCH/g.json")"
  measure 2 "mapsmith_ast, link chain of $n folders" "$BIN/mapsmith_ast" --root "$root" --out "$SCRATCH/a.json"
  echo "         file nodes: $(file_nodes "$SCRATCH/a.json")"
  measure 2 "kx scan, link chain of $n folders" "$SCRATCH/bin/kx" scan --root "$root" --out "$SCRATCH/k.json"
  echo "         file nodes: $(file_nodes "$SCRATCH/k.json")"
  rm -rf "$root" "$SCRATCH"/{g,a,k}.json
done

# deep DIR DEPTH: DEPTH nested folders with 200 small files at the bottom.
deep() {
  python3 - "$1" "$2" <<'EOF'
import os, sys
os.makedirs(sys.argv[1])
os.chdir(sys.argv[1])
for _ in range(int(sys.argv[2])):
    os.mkdir("d")
    os.chdir("d")
for i in range(200):
    with open(f"m{i}.py", "w") as f:
        f.write(f"import os\n\ndef f{i}():\n    return {i}\n")
EOF
}

for depth in 250 500 1000 1500; do
  root="$SCRATCH/deep$depth"
  deep "$root" "$depth"
  measure 11 "mapsmith_ast, 200 files $depth folders deep" "$BIN/mapsmith_ast" --root "$root" --out "$SCRATCH/a.json"
  measure 11 "mapsmith, 200 files $depth folders deep" "$BIN/mapsmith" --root "$root" --out "$SCRATCH/g.json"
  rm -rf "$root" "$SCRATCH"/{g,a}.json
done
