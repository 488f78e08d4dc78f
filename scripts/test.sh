#!/usr/bin/env bash
# Set up, build every test with AddressSanitizer and UBSan, and run them all.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DMESHLORE_SANITIZE=ON
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$root/build-asan" --output-on-failure -j "$(nproc)"
# A short libFuzzer run of every reader and extractor (about a minute in all).
bash "$root/scripts/fuzz.sh" 7
