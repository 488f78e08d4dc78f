# The number of threads the programs take here, as each bench prints it:
# MESHLORE_THREADS when it is a whole number from 1 up, at most the limit of
# 64, else the cores this shell may run on (at most 64 too). Source it;
# then `echo "threads: $(bench_threads)"`.
# shellcheck shell=bash
bench_threads() {
  local v="${MESHLORE_THREADS:-}" limit=64 cores
  cores=$(nproc)
  ((cores > limit)) && cores=$limit
  if [[ "$v" =~ ^[0-9]+$ && "$v" =~ [1-9] ]]; then
    v="${v#"${v%%[1-9]*}"}"  # leading zeros off
    if ((${#v} > 3 || v > limit)); then echo "$limit (MESHLORE_THREADS=$MESHLORE_THREADS, cut to the limit)"
    else echo "$v (MESHLORE_THREADS)"; fi
  else
    echo "$cores (all cores)"
  fi
}
