# The number of threads the programs take here, as each bench prints it:
# MESHLORE_THREADS when it is a whole number from 1 up, else the cores this
# shell may run on. Source it; then `echo "threads: $(bench_threads)"`.
# shellcheck shell=bash
bench_threads() {
  local v="${MESHLORE_THREADS:-}"
  if [[ "$v" =~ ^[0-9]{1,4}$ ]] && ((10#$v >= 1)); then
    echo "$((10#$v)) (MESHLORE_THREADS)"
  else
    echo "$(nproc) (all cores)"
  fi
}
