# mapsmith, one source file just under the 300000-byte file limit made of a
# line repeated so that a declaration pattern may open at every line start
# but completes nowhere (or only at the very end). Each file is scanned alone,
# at an eighth, a quarter, half and all of the full size. The first rows have
# a proposer each; the later ones are patterns whose run crosses lines
# (an export list, routes, imports, C# methods, block comments, Unreal
# macros), bounded by the per-pass work budget where nothing else bounds them.
# shellcheck shell=bash
source "$HOSTILE_LIB"

full=299000
# extension | repeated line | closing text | label | opening text
cases=(
  '.kt|open\n||.kt "open\n"'
  '.swift|public\n||.swift "public\n"'
  '.rs|pub(\n|fn|.rs "pub(\n"...fn'
  '.java| a<\n|(|.java " a<\n"..."("'
  '.java|public a <\n|>(|.java "public a <\n"...">("'
  '.go|func (a\n||.go "func (a\n"'
  '.ts|export const a = (\n||.ts "export const a = (\n"'
  '.ts|export {\n||.ts "export {\n"'
  '.ts|export { a,\n||.ts "export { a,\n"'
  '.ts|@a.get(\n||.ts "@a.get(\n"'
  '.py|@app.get(\n|)\nx = 1\n|.py "@app.get(\n"...")"'
  '.js|import a\n||.js "import a\n"'
  '.js|import \n|from|.js "import \n"..."from"'
  '.cs|public a\n||.cs "public a\n"'
  '.cs|public static async\n||.cs "public static async\n"'
  '.java|/*\n||.java "/*\n"'
  '.cpp|UFUNCTION(\n|)|.cpp "UFUNCTION(\n"...")"'
  '.h|UCLASS(\n||.h "UCLASS(\n"'
  '.h| \n|UFUNCTION(\n|.h "UCLASS()" then " \n"|UCLASS()\n'
  '.js| |x\n|.js "import" then " "|import'
)
for c in "${cases[@]}"; do
  IFS='|' read -r ext line tail label head <<<"$c"
  unit="$(printf '%b' "$line" | wc -c)"
  for part in 8 4 2 1; do
    dir="$SCRATCH/tree"
    rm -rf "$dir" "$SCRATCH/out" && mkdir -p "$dir" "$SCRATCH/out"
    count=$(((full / part - ${#tail} - ${#head}) / unit))
    printf '%b' "$head" >"$dir/a$ext"
    repeat_line "$line" "$count" "$dir/a$ext.body"
    cat "$dir/a$ext.body" >>"$dir/a$ext" && rm "$dir/a$ext.body"
    printf '%b' "$tail" >>"$dir/a$ext"
    kb=$(($(wc -c <"$dir/a$ext") / 1000))
    measure 3 "$label ${kb} KB" "$BIN/mapsmith" --force-json --root "$dir" --out "$SCRATCH/out/info_graph.json"
  done
done
