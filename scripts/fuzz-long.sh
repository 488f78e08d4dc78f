#!/usr/bin/env bash
# Longer fuzzing by hand or overnight: every target (or those named) for
# `seconds` each, default ten minutes. Usage: fuzz-long.sh [seconds] [target...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-600}"; shift || true
exec bash "$root/scripts/fuzz.sh" "$seconds" "$@"
