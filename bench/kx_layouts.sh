#!/usr/bin/env bash
# Reading one large stored graph in other layouts and page-cache states:
# `kx retrieve` answers from the scanners' graph, the same graph on one line
# and tab-indented (written by Python's json module, ASCII escapes kept), on
# one thread and on many. The graph's file is cached either as written (a
# fresh copy) or as read (its cache dropped, then read once: where the system
# caches files in large pages, FileHugePages grows). With two program folders
# the builds run alternately, RUNS times each; the table gives the median wall
# time and peak memory, and every answer is checked against the first.
#   GRAPH=path/info_graph.json bench/kx_layouts.sh BIN [NEW_BIN]
#   LAYOUTS="scanners" CACHES="written read" THREADS="1 8" RUNS=3 ...
# Without GRAPH the kernel tree is scanned by BIN's kx first. Scratch files
# (each layout is as large as the graph) go to a temporary folder in SCRATCH.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
scratch="${SCRATCH:-/tmp/meshlore-bench-corpora}"
runs="${RUNS:-3}"
read -r -a layouts <<<"${LAYOUTS:-scanners one-line tab}"
read -r -a caches <<<"${CACHES:-written}"
read -r -a threads <<<"${THREADS:-1 8}"
question="${QUESTION:-how does the ext4 journal commit a transaction}"
[[ $# -ge 1 && $# -le 2 ]] || { echo "usage: $0 BIN [NEW_BIN]" >&2; exit 2; }
source "$root/bench/corpora.sh"

work="$(mktemp -d -p "$scratch")"
trap 'rm -rf "$work"' EXIT
builds=()
for dir in "$@"; do
  label="build$((${#builds[@]} + 1))"
  mkdir -p "$work/$label/data"
  cp "$(realpath "$dir")"/{kx,satchel,kxc-launch} "$work/$label/"
  builds+=("$label")
done
graph="${GRAPH:-}"
if [[ -z "$graph" ]]; then
  tree="$(corpus_project linux-source-6.1 "$(install_corpus linux-source-6.1)")"
  "$work/build1/kx" scan --root "$tree" >/dev/null
  graph="$work/source.json"
  mv "$work/build1/data/info_graph.json" "$graph"
fi

# Writes the graph in one layout to $2.
relayout() {
  case "$1" in
    scanners) cp "$graph" "$2" ;;
    one-line | tab)
      python3 - "$graph" "$2" "$1" <<'EOF'
import json, sys
src, dst, layout = sys.argv[1:]
with open(src, encoding="utf-8") as f:
    g = json.load(f)
with open(dst, "w", encoding="utf-8") as f:
    if layout == "one-line":
        json.dump(g, f, separators=(",", ":"), ensure_ascii=True)
    else:
        json.dump(g, f, indent="\t", ensure_ascii=True)
EOF
      ;;
  esac
}

huge_pages() { grep FileHugePages /proc/meminfo | awk '{ print $2 }'; }

# Puts the file $1 in the page cache in state $2 (a copy takes its place).
cache() {
  local file="$1" before
  before="$(huge_pages)"
  cp "$file" "$file.copy" && mv "$file.copy" "$file"
  sync "$file"
  if [[ "$2" == read ]]; then
    dd if="$file" iflag=nocache count=0 status=none
    cat "$file" >/dev/null
  fi
  echo "  cached as $2: FileHugePages $before kB -> $(huge_pages) kB" >&2
}

echo "threads: ${threads[*]} (THREADS)"
printf '%-10s %-8s %-8s' "layout" "cache" "threads"
for b in "${builds[@]}"; do printf ' %10s %10s' "$b s" "$b MB"; done
printf ' %s\n' "answers"
for layout in "${layouts[@]}"; do
  file="$work/$layout.json"
  relayout "$layout" "$file"
  for b in "${builds[@]}"; do ln -f "$file" "$work/$b/data/info_graph.json"; done
  for state in "${caches[@]}"; do
    cache "$file" "$state"
    for b in "${builds[@]}"; do ln -f "$file" "$work/$b/data/info_graph.json"; done
    for t in "${threads[@]}"; do
      declare -A secs=() peak=()
      same=yes
      for ((i = 0; i < runs; i++)); do
        for b in "${builds[@]}"; do
          MESHLORE_THREADS="$t" /usr/bin/time -f "%e %M" -o "$work/time.txt" \
            "$work/$b/kx" retrieve --query "$question" >"$work/answer.txt" 2>/dev/null || same=failed
          read -r s kb <"$work/time.txt"
          secs[$b]+="$s " peak[$b]+="$kb "
          [[ -f "$work/first.txt" ]] || cp "$work/answer.txt" "$work/first.txt"
          cmp -s "$work/answer.txt" "$work/first.txt" || same=no
        done
      done
      printf '%-10s %-8s %-8s' "$layout" "$state" "$t"
      for b in "${builds[@]}"; do
        printf ' %10s %10s' "$(tr ' ' '\n' <<<"${secs[$b]}" | grep . | median)" \
          "$(tr ' ' '\n' <<<"${peak[$b]}" | grep . | median | awk '{ printf "%.0f", $1 / 1024 }')"
      done
      printf ' %s\n' "$same"
    done
  done
  rm -f "$file"
done
echo "(median of $runs runs; question: \"$question\"; answers: all the same as the first run's)"
