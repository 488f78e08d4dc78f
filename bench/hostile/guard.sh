# The guard (bulwark) on hostile tool-call events: many folder targets over
# many attended files, shell commands whose wrapper options nest, one path
# of very many components, events with very many keys, and endless input.
# shellcheck shell=bash
source "$HOSTILE_LIB"
guard="$BIN/bulwark"
now="$(date +%s)"

# event TOOL INPUT_JSON CWD: a PreToolUse event on standard output.
event() {
  printf '{"tool_name": "%s", "tool_input": %s, "cwd": "%s"}' "$1" "$2" "$3"
}

# A project whose action graph holds N recent edits of files below d/, and a
# command that deletes d/ N times over.
for n in 500 1000 2000 4000; do
  proj="$SCRATCH/folders$n"
  mkdir -p "$proj/d" "$proj/.meshlore"
  python3 - "$n" "$now" >"$proj/.meshlore/chat_action_graph.json" <<'EOF'
import json, sys
n, now = int(sys.argv[1]), int(sys.argv[2])
print(json.dumps({"actions": [{"kind": "register_edit", "ts": now, "payload": {"file": f"d/f{i}.py"}} for i in range(n)]}))
EOF
  cmd="$(python3 -c 'import sys; print("rm -rf d/; " * int(sys.argv[1]))' "$n")"
  event Bash "{\"command\": \"$cmd\"}" "$proj" >"$SCRATCH/folders$n.json"
  measure 7 "$n folder targets x $n attended files" "$guard" <"$SCRATCH/folders$n.json"
done

# "sudo -u -u ... -u ls;" segments: a user option or an option of its own at
# every "-u".
for u in 20 22 24 26; do
  cmd="$(python3 -c 'import sys; print(("sudo " + "-u " * int(sys.argv[1]) + "ls;") * 80)' "$u")"
  event Bash "{\"command\": \"$cmd\"}" "$SCRATCH" >"$SCRATCH/sudo$u.json"
  measure 8 "$u \"-u\" x 80 segments ($(wc -c <"$SCRATCH/sudo$u.json") bytes)" "$guard" <"$SCRATCH/sudo$u.json"
done
cmd="$(python3 -c 'print(("sudo " + "-u " * 26 + "ls;") * 800)')"
event Bash "{\"command\": \"$cmd\"}" "$SCRATCH" >"$SCRATCH/sudo-long.json"
measure 8 "26 \"-u\" x 800 segments ($(wc -c <"$SCRATCH/sudo-long.json") bytes)" "$guard" <"$SCRATCH/sudo-long.json"

# One Write path of N components below the scratch folder.
for n in 5000 10000 20000 40000 150000; do
  path="$(python3 -c 'import sys; print("a/" * int(sys.argv[1]) + "x.py")' "$n")"
  event Write "{\"file_path\": \"$path\"}" "$SCRATCH" >"$SCRATCH/deep$n.json"
  measure 9 "Write path of $n components" "$guard" <"$SCRATCH/deep$n.json"
done

# An event whose tool input has N members besides the path it writes.
for n in 10000 20000 40000 80000; do
  python3 - "$n" "$SCRATCH" >"$SCRATCH/keys$n.json" <<'EOF'
import json, sys
n = int(sys.argv[1])
members = {f"k{i}": i for i in range(n)}
members["file_path"] = "src/app.py"
print(json.dumps({"tool_name": "Write", "tool_input": members, "cwd": sys.argv[2]}))
EOF
  measure 10 "event with $n keys" "$guard" <"$SCRATCH/keys$n.json"
done

measure 14 "bulwark < /dev/zero" "$guard" </dev/zero
measure 14 "bulwark --record < /dev/zero" env KX_DATA_DIR="$SCRATCH/record" "$guard" --record </dev/zero
