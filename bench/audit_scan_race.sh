#!/usr/bin/env bash
# The audit of a project while its graph database is rewritten: two copies
# of one tree, P and Q (Q without the folders named in DROP, default "forms
# template", and with one file of its own), are scanned in turn with
# `mapsmith --force-sqlite` into P's output folder while `audit --root .`
# runs over and over in P. Every report must be P's or Q's as each gives
# alone, never a mix of the two graphs, and no scan may fail because a
# reader had the database. Prints, for each build, the audits equal to P's
# report, to Q's, to neither, and failed, and the scans run and failed.
#   bench/audit_scan_race.sh REFERENCE_BIN NEW_BIN TREE [SECONDS] [SCRATCH]
# The BIN folders hold mapsmith and audit; TREE is copied, never written.
set -euo pipefail
[[ $# -ge 3 ]] || { echo "usage: $0 REFERENCE_BIN NEW_BIN TREE [SECONDS] [SCRATCH]" >&2; exit 2; }
ref="$(realpath "$1")" new="$(realpath "$2")" tree="$(realpath "$3")"
seconds="${4:-25}"
drop="${DROP:-forms template}"
if [[ -n "${5:-}" ]]; then
  scratch="$(realpath -m "$5")"
  mkdir -p "$scratch"
else
  scratch="$(mktemp -d)"
  trap 'rm -rf "$scratch"' EXIT
fi

P="$scratch/P" Q="$scratch/Q"
rm -rf "$P" "$Q"
cp -a "$tree" "$P"
cp -a "$tree" "$Q"
for d in $drop; do rm -rf "${Q:?}/$d"; done
printf 'def only_in_q():\n    return 42\n' >"$Q/only_in_q.py"
echo "P: $(find "$P" -type f | wc -l) files; Q: $(find "$Q" -type f | wc -l) files (without: $drop)"

# Scans `1` into P's output folder.
scan() { "$bin/mapsmith" --force-sqlite --root "$1" --out "$P/.meshlore/info_graph.json"; }
# The audit of P, its JSON report written to `1`.
audit() { (cd "$P" && "$bin/audit" --root . --no-color --out "$1"); }

race() {
  local bin="$1" label="$2" work="$scratch/$2"
  rm -rf "$work" "$P/.meshlore" && mkdir -p "$work"
  # Each project's report alone.
  scan "$P" >/dev/null && audit "$work/p.json" >/dev/null 2>&1
  scan "$Q" >/dev/null && audit "$work/q.json" >/dev/null 2>&1
  cmp -s "$work/p.json" "$work/q.json" && { echo "P and Q give the same report" >&2; exit 1; }

  local stop=$((SECONDS + seconds))
  (
    runs=0 failed=0 n=0
    while ((SECONDS < stop)); do
      if ((n++ % 2 == 0)); then root="$P"; else root="$Q"; fi
      runs=$((runs + 1))
      scan "$root" >/dev/null 2>"$work/scan.err" || {
        failed=$((failed + 1))
        cat "$work/scan.err" >>"$work/scan.errors"
      }
    done
    echo "$runs $failed" >"$work/scans"
  ) &
  local scanner=$!
  local as_p=0 as_q=0 neither=0 failed=0
  while ((SECONDS < stop)); do
    rm -f "$work/r.json"
    if ! audit "$work/r.json" >/dev/null 2>>"$work/audit.errors"; then
      failed=$((failed + 1))
    elif cmp -s "$work/r.json" "$work/p.json"; then
      as_p=$((as_p + 1))
    elif cmp -s "$work/r.json" "$work/q.json"; then
      as_q=$((as_q + 1))
    else
      neither=$((neither + 1))
    fi
  done
  wait "$scanner"
  local runs scan_failed
  read -r runs scan_failed <"$work/scans"
  echo "$label: audits $((as_p + as_q + neither + failed)): as P $as_p, as Q $as_q, neither $neither, failed $failed;" \
    "scans $runs, failed $scan_failed"
  if [[ -s "$work/scan.errors" ]]; then sort "$work/scan.errors" | uniq -c | sed 's/^/  scan: /'; fi
  if grep -q "audit: error" "$work/audit.errors" 2>/dev/null; then
    grep "audit: error" "$work/audit.errors" | sort | uniq -c | sed 's/^/  audit: /'
  fi
}

race "$ref" before
race "$new" after
