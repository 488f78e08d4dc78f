#!/usr/bin/env bash
# Times `kx stats` (text and --json) over generated token-usage logs of growing
# length, for two builds side by side, and checks that both print the same.
# Each build's kx is copied beside its own data folder, which holds the log.
# Usage: bench/kx_stats.sh BEFORE_BIN AFTER_BIN [lines...]
#   BEFORE_BIN, AFTER_BIN: folders holding a kx (release builds)
#   lines: log lengths to try (default: 10000 1000000 5000000)
# Prints, per length and build: seconds and peak resident memory (KB).
set -euo pipefail
before="$1"
after="$2"
shift 2
counts=("$@")
((${#counts[@]})) || counts=(10000 1000000 5000000)
work="$(mktemp -d "${TMPDIR:-/tmp}/kx_stats.XXXXXX")"
trap 'rm -rf "$work"' EXIT
for side in before after; do
  mkdir -p "$work/$side/data"
  cp "${!side}/kx" "$work/$side/kx"
done
mkdir -p "$work/proj"

# A log as a usage recorder writes one: one line per model call, keys in a
# fixed order, a few modes, a timestamp a few seconds apart; about 175 bytes.
generate() {
  awk -v n="$1" 'BEGIN {
    srand(40);
    split("prime retrieve scan action chat review", modes, " ");
    split("claude-sonnet claude-haiku claude-opus", models, " ");
    t = 1767225600;
    for (i = 1; i <= n; i++) {
      t += 1 + int(rand() * 40);
      input = 200 + int(rand() * 12000);
      output = int(rand() * 2000);
      printf "{\"timestamp\": \"%s.%06d+00:00\", \"session\": \"s%07d\", \"mode\": \"%s\", \"model\": \"%s\", " \
             "\"input_tokens\": %d, \"output_tokens\": %d, \"total_tokens\": %d}\n",
             strftime("%Y-%m-%dT%H:%M:%S", t, 1), int(rand() * 1000000), int(i / 50), modes[1 + int(rand() * 6)],
             models[1 + int(rand() * 3)], input, output, input + output;
    }
  }'
}

for n in "${counts[@]}"; do
  generate "$n" >"$work/log.jsonl"
  for side in before after; do ln -f "$work/log.jsonl" "$work/$side/data/token_usage.jsonl"; done
  echo "== $n lines, $(($(stat -c %s "$work/log.jsonl") / 1000000)) MB"
  for args in "stats --json" "stats"; do
    for side in before after; do
      measure=$( cd "$work/proj" && /usr/bin/time -f "%e %M" "$work/$side/kx" $args 2>&1 >"$work/$side.out" )
      printf '%-6s kx %-12s %s s, peak %s KB\n' "$side" "$args" ${measure}
    done
    if cmp -s "$work/before.out" "$work/after.out"; then echo "outputs identical ($(wc -c <"$work/after.out") bytes)"
    else echo "OUTPUTS DIFFER"; cmp "$work/before.out" "$work/after.out" || true; fi
  done
  rm -f "$work/log.jsonl" "$work"/*/data/token_usage.jsonl
done
