#!/usr/bin/env bash
# Set up, build every test with AddressSanitizer and UBSan, and run them all;
# then the suites that run threads again under ThreadSanitizer.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DMESHLORE_SANITIZE=ON
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$root/build-asan" --output-on-failure -j "$(nproc)"
# The parallel helpers, the folder read-ahead, both scanners' threaded scans,
# the SQLite edge writer and the graph reader, built with g++ and
# ThreadSanitizer (only the test programs that hold them). The first race
# reported ends that test program with status 66, so the run fails. Threads
# are not checked for leaks: an interrupt ends the program with _exit from
# its signal handler, leaving the workers by design (no thread can be joined
# there), and otherwise a std::thread destroyed unjoined ends the program.
bash "$root/scripts/build.sh" "$root/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMESHLORE_SANITIZE=thread \
  -- common_tests mapsmith_tests mapsmith_ast_tests kx_tests
TSAN_OPTIONS=halt_on_error=1:exitcode=66:report_thread_leaks=0 ctest --test-dir "$root/build-tsan" --output-on-failure --no-tests=error \
  -j "$(nproc)" \
  -R '^(Parallel|TreeWalk|ScanThreads|BatchedScan|MapsmithSqliteMode|AstThreads|GraphParse|LoadGraph)\.'
# A short libFuzzer run of every reader and extractor (about a minute in all).
bash "$root/scripts/fuzz.sh" 7
