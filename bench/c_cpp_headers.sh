#!/usr/bin/env bash
# Scans the headers of a real C/C++ library (Boost, from its Debian package)
# with mapsmith and reports MB/s, then times the symbol extraction of every
# file and lists the slowest. The package is downloaded and unpacked once
# into a scratch folder outside the repository, never installed.
#   bench/c_cpp_headers.sh [scratch-folder] [debian-package] [folder-inside-package]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
scratch="${1:-/tmp/meshlore-bench-c-cpp}"
package="${2:-libboost1.81-dev}"
inside="${3:-usr/include}"
build="$root/build"

if [[ ! -f "$scratch/$package.complete" ]]; then
  mkdir -p "$scratch"
  rm -rf "$scratch/$package" && mkdir -p "$scratch/$package"
  (cd "$scratch" && rm -f "${package}"_*.deb && apt-get download "$package" >/dev/null)
  dpkg -x "$scratch"/"${package}"_*.deb "$scratch/$package"
  touch "$scratch/$package.complete"
fi
corpus="$scratch/$package/$inside"
[[ -d "$corpus" ]] || { echo "no folder $inside in $package" >&2; exit 1; }

bash "$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DMESHLORE_BENCH=ON

bytes=$(find "$corpus" -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) -size -300001c \
  -printf '%s\n' | awk '{s+=$1} END {print s+0}')
all_bytes=$(find "$corpus" -type f -size -300001c -printf '%s\n' | awk '{s+=$1} END {print s+0}')
out="$scratch/out"
rm -rf "$out" && mkdir -p "$out"
start=$(date +%s.%N)
"$build/bin/mapsmith" --force-json --root "$corpus" --out "$out/info_graph.json"
end=$(date +%s.%N)
awk -v b="$all_bytes" -v c="$bytes" -v s="$start" -v e="$end" 'BEGIN {
  t = e - s
  printf "mapsmith: %.1f MB scanned (%.1f MB of C/C++), %.2f s, %.2f MB/s\n", b / 1e6, c / 1e6, t, b / 1e6 / t
}'
"$build/bench/c_cpp_headers_bench" "$corpus" --benchmark_min_time=1
