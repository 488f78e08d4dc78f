# Shared by the scripts of bench/hostile/: a scratch folder and `measure`.
# shellcheck shell=bash
set -euo pipefail
: "${BIN:?BIN names the folder of the programs}"
LIMIT="${LIMIT:-60}"
SCRATCH="$(mktemp -d)"
trap 'rm -rf "$SCRATCH"' EXIT

# measure ROW LABEL COMMAND...: runs COMMAND (its output dropped) under GNU
# time with a time limit; prints one table line. Standard input is kept, so
# a command can read a prepared input: measure 14 "x" cmd < file.
measure() {
  local row="$1" label="$2"
  shift 2
  local stats="$SCRATCH/.time" status=0
  /usr/bin/time -f "%e %M %x" -o "$stats" timeout -s KILL "$LIMIT" "$@" >/dev/null 2>&1 || status=$?
  local secs kb
  # GNU time puts a "Command terminated by signal" line before its own.
  read -r secs kb _ < <(tail -n 1 "$stats") || { secs="?"; kb=0; }
  if [[ $status == 137 ]]; then secs=">$LIMIT"; fi
  printf '%-8s %-58s %10s %10.0f\n' "$row" "$label" "$secs" "$((kb / 1024))"
}

# repeat_line TEXT COUNT FILE: FILE holds TEXT (a line, "\n" included) COUNT times.
repeat_line() {
  python3 -c 'import sys; sys.stdout.write(sys.argv[1].encode().decode("unicode_escape") * int(sys.argv[2]))' "$1" "$2" >"$3"
}
