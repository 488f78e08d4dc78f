#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz/) and runs each one for a
# fixed time. Usage: fuzz.sh [seconds-per-target] [target...]
# Fails on the first crash, hang, leak or broken invariant; the input that
# caused it is left in build-fuzz/artifacts/ and the run's log beside it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-7}"; shift || true
build="${MESHLORE_FUZZ_BUILD:-$root/build-fuzz}"
CC=clang CXX=clang++ bash "$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMESHLORE_FUZZ=ON -DBUILD_TESTING=OFF
targets=("$@")
if ((${#targets[@]} == 0)); then
  for src in "$root"/tests/fuzz/*_fuzz.cpp; do
    name="$(basename "$src" .cpp)"; targets+=("${name%_fuzz}")
  done
fi
mkdir -p "$build/artifacts" "$build/logs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for t in "${targets[@]}"; do
  work="$build/corpus/$t"; log="$build/logs/$t.log"
  mkdir -p "$work"
  if "$build/fuzz/${t}_fuzz" "$work" "$root/tests/fuzz/corpus/$t" -max_total_time="$seconds" -timeout=10 \
       -rss_limit_mb=2048 -max_len=16384 -print_final_stats=1 -artifact_prefix="$build/artifacts/${t}-" \
       >"$log" 2>&1; then
    runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')"
    echo "fuzz $t: clean, $runs executions in ${seconds}s"
  else
    echo "fuzz $t: FAILED (log: $log)" >&2
    tail -n 40 "$log" >&2
    status=1
  fi
done
exit "$status"
