#!/usr/bin/env bash
# Checks that two builds answer the same: kx scan's graph, kx retrieve (text
# and --json), kx prime, satchel and kxc-launch --dry-run for twenty
# questions on Django and ten on the Linux 6.1 tree, byte for byte
# (bench/compare_programs.sh on each tree, the syntax-tree scanner left out).
# Trees are Debian packages unpacked once into a scratch folder (never
# committed). MESHLORE_THREADS, when set, applies to both builds.
#   bench/kx_questions.sh REFERENCE_BIN NEW_BIN [package...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$(dirname "$0")/threads.sh"
echo "threads: $(bench_threads)"
scratch="${SCRATCH:-/tmp/meshlore-bench-corpora}"
[[ $# -ge 2 ]] || { echo "usage: $0 REFERENCE_BIN NEW_BIN [package...]" >&2; exit 2; }
ref="$1" new="$2"
shift 2
[[ $# -gt 0 ]] || set -- python3-django linux-source-6.1
source "$root/bench/corpora.sh"

django=(
  "how are database migrations applied" "where is the csrf token checked"
  "how does the ORM build a SQL query" "where are template tags registered"
  "how is a request dispatched to a view" "how does the admin site register models"
  "where is the session stored" "how are static files collected"
  "how does authentication check a password" "where are signals sent when a model is saved"
  "fix the bug in url routing" "add a test for the cache backend"
  "how are forms validated" "where is the middleware order defined"
  "how does pagination count pages" "how are email messages sent"
  "where are translations loaded" "how does the test client make requests"
  "how are model field defaults applied" "where is the database connection opened"
)
kernel=(
  "how does the ext4 journal commit a transaction" "where is the tcp retransmit timer"
  "how does the scheduler pick the next task" "where are page faults handled"
  "how does the block layer merge requests" "where is the usb device enumerated"
  "how are interrupts routed to a cpu" "how does the slab allocator free objects"
  "where is the network device registered" "how does kmalloc choose a cache"
)
status=0
for pkg in "$@"; do
  tree="$(corpus_project "$pkg" "$(install_corpus "$pkg")")"
  case "$pkg" in
    python3-django) questions=("${django[@]}") ;;
    linux-source-6.1) questions=("${kernel[@]}") ;;
    *) questions=("${django[@]:0:10}") ;;
  esac
  AST=0 bash "$root/bench/compare_programs.sh" "$ref" "$new" "$tree" "${questions[@]}" || status=1
done
exit $status
