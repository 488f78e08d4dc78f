#!/usr/bin/env bash
# Scans the Linux kernel sources (Debian package linux-source-6.1) into the
# graph database with mapsmith --force-sqlite and prints files/s, MB/s and
# peak memory. It scans one subtree first and then the whole tree: with the
# batched store the peak memory should stay nearly flat while the file count
# grows several times. The package is downloaded and unpacked once into a
# scratch folder outside the repository and reused by later runs.
#   bench/sqlite_kernel.sh [scratch-folder]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$(dirname "$0")/threads.sh"
echo "threads: $(bench_threads)"
scratch="${1:-/tmp/meshlore-bench-kernel}"
bin="$root/build/bin/mapsmith"
[[ -x "$bin" ]] || bash "$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF

if [[ ! -f "$scratch/.complete" ]]; then
  rm -rf "$scratch" && mkdir -p "$scratch/deb" "$scratch/pkg" "$scratch/src"
  (cd "$scratch/deb" && apt-get download linux-source-6.1)
  dpkg-deb -x "$scratch"/deb/linux-source-6.1_*.deb "$scratch/pkg"
  tar -xf "$scratch"/pkg/usr/src/linux-source-6.1.tar.* -C "$scratch/src"
  rm -rf "$scratch/pkg"
  touch "$scratch/.complete"
fi
tree="$(find "$scratch/src" -mindepth 1 -maxdepth 1 -type d | head -n 1)"

scan() {
  local project="$1" out="$scratch/out" stats="$scratch/time.txt" log="$scratch/scan.txt"
  rm -rf "$out" && mkdir -p "$out"
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -v -o "$stats" "$bin" --force-sqlite --root "$project" --out "$out/info_graph.json" >"$log"
  end=$(date +%s.%N)
  local files bytes peak_kb
  files=$(sed -n 's/^Scanned: \([0-9]*\) files.*/\1/p' "$log")
  # Bytes actually scanned: the sizes stored in the file-node rows.
  bytes=$(python3 -c 'import sqlite3, sys
c = sqlite3.connect(sys.argv[1])
print(c.execute("SELECT coalesce(sum(size), 0) FROM nodes WHERE kind=\"file\"").fetchone()[0])' "$out/info_graph.db")
  peak_kb=$(awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' "$stats")
  local label="${project#"$tree"}"
  awk -v p="${label:-/}" -v n="$files" -v b="$bytes" -v s="$start" -v e="$end" -v kb="$peak_kb" \
      -v db="$(stat -c %s "$out/info_graph.db")" 'BEGIN {
    t = e - s
    printf "%-8s files: %d, MB: %.1f, seconds: %.2f, files/s: %.0f, MB/s: %.2f, peak RSS: %.0f MB, database: %.0f MB\n",
      p, n, b / 1e6, t, n / t, b / 1e6 / t, kb / 1024, db / 1e6
  }'
}

scan "$tree/fs"
scan "$tree"
