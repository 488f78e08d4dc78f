#!/usr/bin/env bash
# The main job: set up, build the release programs, store this repository's
# graph and show the context kxc-launch would hand the assistant for a sample
# question (a dry run: no assistant needs to be installed).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
"$root/build/bin/kx" scan --root "$root"
"$root/build/bin/kxc-launch" --dry-run --verbose --project-root "$root" \
  "How does mapsmith walk a project and decide which folders to skip?"
