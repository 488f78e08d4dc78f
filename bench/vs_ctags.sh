#!/usr/bin/env bash
# mapsmith side by side with Universal Ctags and with a plain read of the same
# files, on real trees installed from Debian packages (never committed). Each
# package is downloaded and unpacked once into a scratch folder; a package
# that ships its sources as a tarball (linux-source-6.1) is unpacked as well.
# The tools run alternately, RUNS times each on a warm cache, and the median
# wall time is reported with MB/s, files/s, the ratio to ctags and to the
# plain read, and the peak memory.
#   bench/vs_ctags.sh [package...]      (default: python3-django linux-source-6.1)
#   RUNS=5 SCRATCH=/tmp/meshlore-bench-corpora MAPSMITH=build-rel/bin/mapsmith bench/vs_ctags.sh golang-github-spf13-cobra-dev
# MAPSMITH_REF names an earlier build's mapsmith to run alternately with this
# one ("ref" rows). The syntax-tree scanner (mapsmith_ast beside each
# mapsmith) runs on the packages AST lists (default: python3-django).
# MESHLORE_THREADS limits the threads of every build alike. CTAGS=0 leaves
# ctags out (for runs that only compare builds or thread counts).
# Needs: apt-get download, universal-ctags, python3, GNU time (/usr/bin/time).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$(dirname "$0")/threads.sh"
echo "threads: $(bench_threads)"
scratch="${SCRATCH:-/tmp/meshlore-bench-corpora}"
runs="${RUNS:-3}"
bin="${MAPSMITH:-$root/build/bin/mapsmith}"
ref="${MAPSMITH_REF:-}"
read -r -a ast_packages <<<"${AST-python3-django}"
echo "mapsmith: $bin${ref:+, ref: $ref}"
[[ -x "$bin" ]] || bash "$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
with_ctags="${CTAGS:-1}"
[[ "$with_ctags" == 0 ]] || command -v ctags >/dev/null || { echo "ctags missing: apt-get install universal-ctags" >&2; exit 1; }
[[ $# -gt 0 ]] || set -- python3-django linux-source-6.1

source "$root/bench/corpora.sh"

bench_tree() {
  local name="$1" tree="$2" out="$scratch/out"
  local files bytes
  files=$(find "$tree" -type f | wc -l)
  bytes=$(find "$tree" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
  local tools=(read) with_ast=0 p
  [[ "$with_ctags" == 0 ]] || tools+=(ctags)
  tools+=(json)
  [[ -n "$ref" ]] && tools+=(json_ref)
  tools+=(sqlite)
  [[ -n "$ref" ]] && tools+=(sqlite_ref)
  for p in "${ast_packages[@]}"; do [[ "$p" == "$name" ]] && with_ast=1; done
  if ((with_ast)); then
    tools+=(ast)
    [[ -n "$ref" ]] && tools+=(ast_ref)
  fi
  declare -A secs peak
  # The plain read goes through a pipe: tar skips the reading when it
  # writes straight to /dev/null.
  tar -C "$tree" -cf - . | cat >/dev/null  # warm the cache
  for ((i = 0; i < runs; i++)); do
    for tool in "${tools[@]}"; do
      rm -rf "$out" && mkdir -p "$out"
      # The previous tool's output is written back to disk before the next
      # one starts, so that no run waits on another's writes.
      sync
      local r
      case "$tool" in
        read) r=$(timed bash -c 'tar -C "$1" -cf - . | cat >/dev/null' _ "$tree") ;;
        ctags) r=$(timed ctags -R -f "$out/tags" "$tree") ;;
        json) r=$(timed "$bin" --force-json --root "$tree" --out "$out/info_graph.json") ;;
        sqlite) r=$(timed "$bin" --force-sqlite --root "$tree" --out "$out/info_graph.json") ;;
        json_ref) r=$(timed "$ref" --force-json --root "$tree" --out "$out/info_graph.json") ;;
        sqlite_ref) r=$(timed "$ref" --force-sqlite --root "$tree" --out "$out/info_graph.json") ;;
        ast) r=$(timed "$(dirname "$bin")/mapsmith_ast" --root "$tree" --out "$out/info_graph.json") ;;
        ast_ref) r=$(timed "$(dirname "$ref")/mapsmith_ast" --root "$tree" --out "$out/info_graph.json") ;;
      esac
      secs[$tool]+="${r% *} "
      peak[$tool]+="${r#* } "
    done
  done
  local scanned
  scanned=$("$bin" --force-json --root "$tree" --out "$out/info_graph.json" | sed -n 's/^Scanned: \([0-9]*\) files.*/\1/p')
  echo "== $name: $files files, $(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1e6 }') MB in the tree, mapsmith scans $scanned files; median of $runs runs"
  local t_read t_ctags
  t_read=$(tr ' ' '\n' <<<"${secs[read]}" | grep . | median)
  t_ctags=0
  [[ "$with_ctags" == 0 ]] || t_ctags=$(tr ' ' '\n' <<<"${secs[ctags]}" | grep . | median)
  for tool in "${tools[@]}"; do
    local t kb n label
    t=$(tr ' ' '\n' <<<"${secs[$tool]}" | grep . | median)
    kb=$(tr ' ' '\n' <<<"${peak[$tool]}" | grep . | sort -g | tail -n 1)
    case "$tool" in
      read) label="plain read"; n=$files ;;
      ctags) label="ctags -R"; n=$files ;;
      json) label="mapsmith --force-json"; n=$scanned ;;
      sqlite) label="mapsmith --force-sqlite"; n=$scanned ;;
      json_ref) label="ref --force-json"; n=$scanned ;;
      sqlite_ref) label="ref --force-sqlite"; n=$scanned ;;
      ast) label="mapsmith_ast"; n=$scanned ;;
      ast_ref) label="ref mapsmith_ast"; n=$scanned ;;
    esac
    awk -v l="$label" -v t="$t" -v n="$n" -v b="$bytes" -v kb="$kb" -v c="$t_ctags" -v r="$t_read" 'BEGIN {
      if (t <= 0) t = 0.005
      vs_ctags = c > 0 ? sprintf("x%.2f ctags", t / c) : "   - ctags"
      printf "  %-24s %8.2f s  %9.0f files/s  %7.1f MB/s  %s  x%.2f read  peak %6.0f MB\n",
        l, t, n / t, b / 1e6 / t, vs_ctags, t / r, kb / 1024
    }'
  done
}

mkdir -p "$scratch"
for pkg in "$@"; do
  tree="$(install_corpus "$pkg")"
  bench_tree "$pkg" "$tree"
done
