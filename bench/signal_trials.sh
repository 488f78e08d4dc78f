#!/usr/bin/env bash
# Signals scans of TREE at the moment their outputs go in place, and tells
# for each trial its status against what it left in the output folder.
#   mapsmith (JSON store) and mapsmith_ast rescan TREE over a previous graph
#   of another project (a small Go and TypeScript tree made here), signalled
#   2-46 ms after the hidden ".symbol_index.json.tmp.*" appears; kx scan
#   likewise after its hidden ".info_graph.json.tmp.*" appears (which it opens
#   before the scan), and again 2-46 ms around the moment its graph takes its
#   place; mapsmith --force-sqlite as a first scan into an output folder it
#   makes, signalled 5-400 ms after it starts.
# Signals go round SIGINT, SIGTERM, SIGHUP. "left": old pair (the previous
# graph and index byte for byte), new pair (those of a whole run), mixed,
# plus any hidden leftovers; "ok" when status 0 comes with the new outputs
# and the report, or 128 + n with the previous ones (for the first scan: no
# folder). Each build runs kx from a private copy of its program folder.
#   bench/signal_trials.sh REFERENCE_BIN NEW_BIN TREE [JSON_TRIALS AST_TRIALS KX_TRIALS SQLITE_TRIALS]
set -euo pipefail
[[ $# -ge 3 ]] || { echo "usage: $0 REFERENCE_BIN NEW_BIN TREE [JSON AST KX SQLITE trial counts]" >&2; exit 2; }
exec python3 - "$@" <<'PY'
import collections, hashlib, os, shutil, signal, subprocess, sys, tempfile, time

ref, new, tree = (os.path.realpath(a) for a in sys.argv[1:4])
counts = [int(a) for a in sys.argv[4:8]] + [24, 10, 10, 24][len(sys.argv[4:8]):]
SIGNALS = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP]
scratch = tempfile.mkdtemp(prefix="signal_trials.")


def spread(n, lo, hi):
    return [lo + (hi - lo) * i / max(n - 1, 1) for i in range(n)]


def make_other_project(root):
    for sub in ["pkg", "web"]:
        os.makedirs(f"{root}/{sub}")
    for i in range(40):
        with open(f"{root}/pkg/m{i}.go", "w") as f:
            f.write(f"package pkg\n\nimport \"fmt\"\n\nfunc Run{i}() {{\n\tfmt.Println({i})\n}}\n")
        with open(f"{root}/web/c{i}.ts", "w") as f:
            f.write(f"import {{ x }} from './c{(i + 1) % 40}';\n\nexport class Widget{i} {{\n  run(): number {{ return {i}; }}\n}}\n")


def digest(path):
    try:
        with open(path, "rb") as f:
            return hashlib.md5(f.read()).hexdigest()
    except OSError:
        return None


def hidden(folder):
    try:
        return sorted(n for n in os.listdir(folder) if n.startswith("."))
    except OSError:
        return []


def wait_until(deadline):
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            return
        if left > 0.002:
            time.sleep(left - 0.002)


def start(cmd):
    return subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=scratch)


def appears(proc, folder, prefix):
    """The moment a name with `prefix` shows in `folder`, or None when the run ends first."""
    while proc.poll() is None:
        try:
            if any(n.startswith(prefix) for n in os.listdir(folder)):
                return time.monotonic()
        except OSError:
            pass
    return None


def status_text(code):
    return f"killed by {signal.Signals(-code).name}" if code < 0 else str(code)


class Outputs:
    """A program's output folder: its previous files restored before each trial."""

    def __init__(self, name, cmd, names, folder):
        self.name, self.cmd, self.names, self.folder = name, cmd, names, folder

    def snapshot(self):
        return tuple(digest(f"{self.folder}/{n}") for n in self.names)

    def put_back(self, saved):
        shutil.rmtree(self.folder, ignore_errors=True)
        os.makedirs(self.folder)
        for n in self.names:
            shutil.copyfile(f"{saved}/{n}", f"{self.folder}/{n}")


def prepare(label, bin_dir, other):
    """The previous outputs (of `other`) and a whole run's (of TREE), per program."""
    app = f"{scratch}/{label}-app"
    os.makedirs(app)
    shutil.copy2(f"{bin_dir}/kx", f"{app}/kx")
    programs = []
    for name, argv, names, prefix in [
        ("mapsmith JSON", [f"{bin_dir}/mapsmith", "--force-json"], ["info_graph.json", "symbol_index.json"],
         ".symbol_index.json.tmp."),
        ("mapsmith_ast", [f"{bin_dir}/mapsmith_ast"], ["info_graph.json", "symbol_index.json"],
         ".symbol_index.json.tmp."),
        ("kx scan", [f"{app}/kx", "scan"], ["info_graph.json"], ".info_graph.json.tmp."),
    ]:
        folder = f"{scratch}/{label}-{name.replace(' ', '_')}"
        cmd = lambda root, folder=folder, argv=argv: argv + ["--root", root, "--out", f"{folder}/info_graph.json"]
        out = Outputs(name, cmd, names, folder)
        os.makedirs(folder)
        subprocess.run(cmd(other), check=True, capture_output=True)
        saved = folder + ".previous"
        shutil.copytree(folder, saved)
        out.previous = out.snapshot()
        subprocess.run(cmd(tree), check=True, capture_output=True)
        out.new = out.snapshot()
        out.put_back(saved)
        out.saved, out.prefix = saved, prefix
        programs.append(out)
    return programs


def left_text(out):
    now = out.snapshot()
    if now == out.previous:
        what = "old pair" if len(now) > 1 else "old graph"
    elif now == out.new:
        what = "new pair" if len(now) > 1 else "new graph"
    else:
        what = "mixed: " + ", ".join(
            f"{n}={'old' if d == p else 'new' if d == w else 'other'}"
            for n, d, p, w in zip(out.names, now, out.previous, out.new))
    left = hidden(out.folder)
    return what + (f" + leftovers {left}" if left else ""), what


def trial(out, i, delay_ms, anchor_ms=0.0):
    """One signalled rescan; `anchor_ms` moves the signal from the temporary's appearance."""
    sig = SIGNALS[i % 3]
    out.put_back(out.saved)
    proc = start(out.cmd(tree))
    seen = appears(proc, out.folder, out.prefix)
    if seen is None:
        proc.communicate()
        return None
    wait_until(seen + (anchor_ms + delay_ms) / 1000)
    proc.send_signal(sig)
    printed, _ = proc.communicate()
    text, what = left_text(out)
    reported = b"Wrote: " in printed
    code = proc.returncode
    ok = (code == 0 and what.startswith("new") and reported) or (code == 128 + sig and what.startswith("old"))
    ok = ok and not hidden(out.folder)
    return (f"{anchor_ms + delay_ms:7.1f}", sig.name, status_text(code), text, "yes" if reported else "no",
            "ok" if ok else "WRONG")


def placing_time(out):
    """Median time from the temporary's appearance to its rename, over three whole runs."""
    times = []
    for _ in range(3):
        out.put_back(out.saved)
        proc = start(out.cmd(tree))
        seen = appears(proc, out.folder, out.prefix)
        while proc.poll() is None and any(n.startswith(out.prefix) for n in os.listdir(out.folder)):
            pass
        gone = time.monotonic()
        proc.communicate()
        if seen is not None:
            times.append((gone - seen) * 1000)
    return sorted(times)[len(times) // 2] if times else 0.0


def table(title, rows):
    print(f"\n{title}")
    print("| # | signal after (ms) | signal | status | left | report printed | verdict |")
    print("|---|---|---|---|---|---|---|")
    for i, r in enumerate(rows, 1):
        print("| " + " | ".join([str(i)] + list(r)) + " |")
    tally = collections.Counter((r[2], r[3].split(" + ")[0]) for r in rows)
    wrong = sum(r[5] != "ok" for r in rows)
    print("summary: " + "; ".join(f"status {s} with {w}: {n}" for (s, w), n in sorted(tally.items())) +
          f"; wrong: {wrong} of {len(rows)}")


def sqlite_trials(label, bin_dir, n):
    top = f"{scratch}/{label}-sqlite/made"
    out_path = f"{top}/deeper/info_graph.json"
    cmd = [f"{bin_dir}/mapsmith", "--root", tree, "--out", out_path, "--force-sqlite"]
    rows = []
    for i, delay in enumerate(spread(n, 5, 400)):
        sig = SIGNALS[i % 3]
        shutil.rmtree(f"{scratch}/{label}-sqlite", ignore_errors=True)
        os.makedirs(f"{scratch}/{label}-sqlite")
        began = time.monotonic()
        proc = start(cmd)
        wait_until(began + delay / 1000)
        proc.send_signal(sig)
        printed, _ = proc.communicate()
        code = proc.returncode
        if not os.path.isdir(top):
            left = "no folder"
        else:
            inner = f"{top}/deeper"
            names = sorted(os.listdir(inner)) if os.path.isdir(inner) else None
            left = ("empty folder made/" if names is None and not os.listdir(top) else
                    "empty folders made/deeper/" if names == [] else "made/deeper/ holds " + " ".join(names))
        complete = left.endswith("info_graph.db info_graph.json symbol_index.json")
        # Killed before the program took the signals over: nothing made yet.
        ok = (code == 0 and complete and b"Wrote: " in printed) or (code in (128 + sig, -sig) and left == "no folder")
        rows.append((f"{delay:7.1f}", sig.name, status_text(code), left, "yes" if b"Wrote: " in printed else "no",
                     "ok" if ok else "WRONG"))
    table(f"### {label}: mapsmith --force-sqlite, first scan into a folder it makes, signal after the start", rows)


other = f"{scratch}/other-project"
make_other_project(other)
print(f"tree: {tree}\nprevious outputs: a Go and TypeScript tree of 80 files; trials: {counts}")
for label, bin_dir in [("before", ref), ("after", new)]:
    print(f"\n## {label} ({bin_dir})")
    json_out, ast_out, kx_out = prepare(label, bin_dir, other)
    for out, n in [(json_out, counts[0]), (ast_out, counts[1]), (kx_out, counts[2])]:
        rows = [r for i, d in enumerate(spread(n, 2, 46)) if (r := trial(out, i, d)) is not None]
        table(f"### {label}: {out.name}, signal after {out.prefix}* appears", rows)
    placed = placing_time(kx_out)
    rows = [r for i, d in enumerate(spread(counts[2], 2, 46))
            if (r := trial(kx_out, i, d, anchor_ms=placed - 24)) is not None]
    table(f"### {label}: kx scan, signal 2-46 ms around its rename ({placed:.0f} ms after the temporary appears)",
          rows)
    sqlite_trials(label, bin_dir, counts[3])
shutil.rmtree(scratch, ignore_errors=True)
PY
