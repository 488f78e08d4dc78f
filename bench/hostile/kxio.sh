#!/usr/bin/env bash
# Hostile inputs for kx's and satchel's readers and kx's action log: summary
# files of many entries, JSON objects of many keys (action-log metadata, the
# graph's top level), a log that is a FIFO, and a large action log read by
# prime.
# shellcheck source=lib.sh
source "$HOSTILE_LIB"

# kx and satchel keep their data folder beside their own file: run copies.
app="$SCRATCH/app"
mkdir -p "$app/data" "$SCRATCH/proj/.meshlore"
cp "$BIN/kx" "$BIN/satchel" "$app/"
printf 'def main():\n    return 1\n' >"$SCRATCH/proj/main.py"
export MESHLORE_PROJECT_ROOT="$SCRATCH/proj"
unset KX_QUERY KX_CAPABILITY_INDEX

# A JSON object of N keys "k0".."k{N-1}" on one line, each value VALUE.
object_of() {
  python3 -c 'import sys; n = int(sys.argv[1]); v = sys.argv[2]
sys.stdout.write("{" + ", ".join("\"k%d\": %s" % (i, v) for i in range(n)) + "}")' "$1" "$2"
}

# Row 6: structured_summaries.json of N entries, packed by satchel.
for n in 5000 10000 20000 40000; do
  python3 -c 'import json, sys; n = int(sys.argv[1])
json.dump({"src/f%d.py" % i: {"description": "File %d." % i, "functions": {"f%d" % i: {"params": ["a"]}}} for i in range(n)},
          open(sys.argv[2], "w"))' "$n" "$SCRATCH/proj/.meshlore/structured_summaries.json"
  measure 6 "satchel, $n summary entries" "$app/satchel" "main" "$SCRATCH/proj"
done
rm -f "$SCRATCH/proj/.meshlore/structured_summaries.json"

# Row 10: action-log metadata of N keys, read back by prime from the log, and
# given to action log (one argument holds at most 128 KB: 9000 keys).
"$app/kx" scan --root "$SCRATCH/proj" >/dev/null
for n in 10000 20000 40000 80000; do
  { printf '{"timestamp": "2024-01-01T00:00:00+00:00", "kind": "edit", "summary": "s", "meta": '
    object_of "$n" 1; printf '}\n'; } >"$app/data/action_events.jsonl"
  measure 10 "kx prime, a log event whose meta has $n keys" "$app/kx" prime --query main
done
rm -f "$app/data/action_events.jsonl"
measure 10 "kx action log --meta of 9000 keys" "$app/kx" action log --kind edit --meta "$(object_of 9000 1)"
rm -f "$app/data/action_events.jsonl"

# Row 10: a stored graph with N top-level keys besides its lists.
for n in 25000 50000 100000 200000; do
  { printf '{"root": "%s", ' "$SCRATCH/proj"
    object_of "$n" 0 | cut -c2- | sed 's/}$/, /'
    printf '"nodes": [], "edges": []}'; } >"$app/data/info_graph.json"
  measure 10 "kx retrieve, graph with $n top-level keys" "$app/kx" retrieve --query main
done
rm -f "$app/data/info_graph.json"
"$app/kx" scan --root "$SCRATCH/proj" >/dev/null

# Row 13: the action log is a FIFO nobody reads.
mkfifo "$app/data/action_events.jsonl"
status=0
timeout 10 "$app/kx" action log --kind edit >/dev/null 2>&1 || status=$?
measure 13 "kx action log, the log a FIFO (exit status $status)" "$app/kx" action log --kind edit
rm -f "$app/data/action_events.jsonl"

# Row 15: kx prime with an action log of N MB of events.
for mb in 6.25 12.5 25 50; do
  python3 -c 'import sys; size = float(sys.argv[1]) * 1e6; out = open(sys.argv[2], "w"); i = 0; total = 0
while total < size:
    line = "{\"timestamp\": \"2024-01-01T00:00:00.%06d+00:00\", \"kind\": \"edit\", \"summary\": \"event %d of a long session\", \"meta\": {\"files\": [\"src/f%d.py\"], \"n\": %d}}\n" % (i % 1000000, i, i % 500, i)
    out.write(line); total += len(line); i += 1' "$mb" "$app/data/action_events.jsonl"
  measure 15 "kx prime, $mb MB action log" "$app/kx" prime --query main
done
