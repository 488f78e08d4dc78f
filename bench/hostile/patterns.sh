# mapsmith, one source file just under the 300000-byte file limit made of a
# line repeated so that a declaration pattern may open at every line start
# but completes nowhere (or only at the very end). Each file is scanned alone,
# at an eighth, a quarter, half and all of the full size.
# shellcheck shell=bash
source "$HOSTILE_LIB"

full=299000
# extension | repeated line | closing text | label
cases=(
  '.kt|open\n||.kt "open\n"'
  '.swift|public\n||.swift "public\n"'
  '.rs|pub(\n|fn|.rs "pub(\n"...fn'
  '.java| a<\n|(|.java " a<\n"..."("'
  '.java|public a <\n|>(|.java "public a <\n"...">("'
  '.go|func (a\n||.go "func (a\n"'
  '.ts|export const a = (\n||.ts "export const a = (\n"'
)
for c in "${cases[@]}"; do
  IFS='|' read -r ext line tail label <<<"$c"
  unit="$(printf '%b' "$line" | wc -c)"
  for part in 8 4 2 1; do
    dir="$SCRATCH/tree"
    rm -rf "$dir" "$SCRATCH/out" && mkdir -p "$dir" "$SCRATCH/out"
    count=$(((full / part - ${#tail}) / unit))
    repeat_line "$line" "$count" "$dir/a$ext"
    printf '%s' "$tail" >>"$dir/a$ext"
    kb=$(($(wc -c <"$dir/a$ext") / 1000))
    measure 3 "$label ${kb} KB" "$BIN/mapsmith" --force-json --root "$dir" --out "$SCRATCH/out/info_graph.json"
  done
done
