#!/usr/bin/env bash
# Configures and builds one build tree, or only the targets named after "--".
# Usage: build.sh <build-dir> [cmake options...] [-- target...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$1"; shift
options=(); targets=()
while (($#)); do
  if [[ $1 == -- ]]; then shift; targets=("$@"); break; fi
  options+=("$1"); shift
done
cmake -S "$root" -B "$dir" -G Ninja "${options[@]}" >/dev/null
build=(cmake --build "$dir")
((${#targets[@]} == 0)) || build+=(--target "${targets[@]}")
"${build[@]}"
