# mapsmith_ast on single files that send tree-sitter's error recovery or its
# lexer into work faster than linear: Python and TypeScript made of "/*"
# lines, JavaScript made of "def a" lines, each at n, 2n, 4n, 8n and the size
# where the unbounded parse took over a minute.
# shellcheck shell=bash
source "$HOSTILE_LIB"

ast_file() {  # LINE BYTES EXT: a one-file project; prints its folder
  local line="$1" bytes="$2" ext="$3" dir="$SCRATCH/ast-$RANDOM$RANDOM"
  local plain count
  plain="$(printf '%b' "$line")"
  count=$((bytes / (${#plain} + 1)))
  mkdir -p "$dir/proj"
  repeat_line "$line" "$count" "$dir/proj/hostile$ext"
  printf '%s\n' "$dir"
}

ast_run() {  # LABEL LINE BYTES EXT
  local dir
  dir="$(ast_file "$2" "$3" "$4")"
  measure 1 "$1" "$BIN/mapsmith_ast" --root "$dir/proj" --out "$dir/out/info_graph.json"
  rm -rf "$dir"
}

for kb in 1.2 2.4 4.8 9.6 19.2; do
  ast_run "mapsmith_ast .py \"/*\" lines ${kb} KB" '/*\n' "$(python3 -c "print(int($kb * 1000))")" .py
done
for kb in 4.7 9.4 18.75 37.5; do
  ast_run "mapsmith_ast .ts \"/*\" lines ${kb} KB" '/*\n' "$(python3 -c "print(int($kb * 1000))")" .ts
done
for kb in 15 30 60 120; do
  ast_run "mapsmith_ast .js \"def a\" lines ${kb} KB" 'def a\n' "$((kb * 1000))" .js
done
# "/*" lines spread thin among comment lines keep the cost per byte low until
# the end of the file, where one step of the parser's final recovery grows
# far faster than the file: unchecked, some gigabytes at 80 KB. The parse is
# capped at 4 GB of address space here so an unbounded build cannot starve
# the machine (a row near 4000 MB hit that cap and was killed by it).
for mix in '/*\n# comment that is fairly long to dilute the rate of allocation\n' '/*\n# xxxxx\n'; do
  for kb in 80 160 290; do
    dir="$(ast_file "$mix" "$((kb * 1000))" .py)"
    measure 1 "mapsmith_ast .py \"/*\" + $(( ${#mix} - 5 ))-byte comment lines ${kb} KB" \
      prlimit --as=$((4 << 30)) "$BIN/mapsmith_ast" --root "$dir/proj" --out "$dir/out/info_graph.json"
    rm -rf "$dir"
  done
done
