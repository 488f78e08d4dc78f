#!/usr/bin/env bash
# Answer times on a large stored graph and a small one: kx scan stores the
# project's graph, then kx retrieve, kx prime, satchel and kxc-launch
# --dry-run answer one question from it. Trees are Debian packages unpacked
# once into a scratch folder (never committed). With two program folders the
# builds run alternately, RUNS times each on a warm cache; the table gives the
# median wall time and peak memory of each command for each build.
#   bench/kx_scale.sh BIN [NEW_BIN]          (trees: python3-django linux-source-6.1)
#   RUNS=5 PACKAGES="python3-django" QUESTION="..." bench/kx_scale.sh build-ref/bin build/bin
# Each build runs from a private copy of its folder: kx, satchel and the
# launcher keep their graph in a data folder beside the programs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$(dirname "$0")/threads.sh"
echo "threads: $(bench_threads)"
scratch="${SCRATCH:-/tmp/meshlore-bench-corpora}"
runs="${RUNS:-3}"
[[ $# -ge 1 && $# -le 2 ]] || { echo "usage: $0 BIN [NEW_BIN]" >&2; exit 2; }
source "$root/bench/corpora.sh"
read -r -a packages <<<"${PACKAGES:-python3-django linux-source-6.1}"
declare -A question=(
  [python3-django]="how are database migrations applied"
  [linux-source-6.1]="how does the ext4 journal commit a transaction"
)

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
builds=()
for dir in "$@"; do
  label="build$((${#builds[@]} + 1))"
  cp -r "$(realpath "$dir")" "$work/$label" && rm -rf "$work/$label/data"
  builds+=("$label")
done

commands=("kx scan" "kx retrieve" "kx prime" "satchel" "kxc-launch --dry-run")
run_command() {
  local bin="$1" name="$2" tree="$3" q="$4"
  case "$name" in
    "kx scan") timed "$bin/kx" scan --root "$tree" ;;
    "kx retrieve") timed "$bin/kx" retrieve --query "$q" ;;
    "kx prime") timed "$bin/kx" prime --query "$q" ;;
    "satchel") timed "$bin/satchel" "$q" "$tree" ;;
    "kxc-launch --dry-run") timed "$bin/kxc-launch" --dry-run -r "$tree" "$q" ;;
  esac
}

printf '%-18s %-22s' "tree" "command"
for b in "${builds[@]}"; do printf ' %10s %10s' "$b s" "$b MB"; done
printf '\n'
for pkg in "${packages[@]}"; do
  tree="$(corpus_project "$pkg" "$(install_corpus "$pkg")")"
  q="${QUESTION:-${question[$pkg]:-how does this project start}}"
  tar -C "$tree" -cf - . | cat >/dev/null  # warm the cache
  declare -A secs=() peak=()
  for name in "${commands[@]}"; do
    for ((i = 0; i < runs; i++)); do
      for b in "${builds[@]}"; do
        read -r s kb < <(run_command "$work/$b" "$name" "$tree" "$q")
        secs[$b]+="$s " peak[$b]+="$kb "
      done
    done
    printf '%-18s %-22s' "$pkg" "$name"
    for b in "${builds[@]}"; do
      printf ' %10s %10s' "$(tr ' ' '\n' <<<"${secs[$b]}" | grep . | median)" \
        "$(tr ' ' '\n' <<<"${peak[$b]}" | grep . | median | awk '{ printf "%.0f", $1 / 1024 }')"
      secs[$b]="" peak[$b]=""
    done
    printf '\n'
  done
done
if [[ -n "${QUESTION:-}" ]]; then
  echo "(median of $runs runs; question: \"$QUESTION\")"
else
  echo "(median of $runs runs; question on Django: \"${question[python3-django]}\"," \
    "on the kernel: \"${question[linux-source-6.1]}\")"
fi
