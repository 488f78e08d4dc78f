#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build and test Meshlore.
# Safe to run again: packages already present are left alone.
set -euo pipefail
pkgs=(g++ cmake ninja-build pkg-config ccache libgtest-dev libgmock-dev libbenchmark-dev
      libpcre2-dev nlohmann-json3-dev libsqlite3-dev libssl-dev libicu-dev
      clang libclang-rt-14-dev)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# The tree-sitter sources come as pinned npm tarballs (scripts/fetch-tree-sitter.sh,
# run by every configure). npm comes with Node.js; Debian's own npm package
# conflicts with the Node.js installed here, so it is never installed from apt.
for tool in node npm; do
  command -v "$tool" >/dev/null || { echo "setup: $tool is needed to fetch the tree-sitter sources; install Node.js (which brings npm)" >&2; exit 1; }
done
