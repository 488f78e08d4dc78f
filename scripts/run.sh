#!/usr/bin/env bash
# The main job: set up, build the release programs and scan this repository with mapsmith.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
"$root/build/bin/mapsmith" --root "$root" --out "$out/info_graph.json"
