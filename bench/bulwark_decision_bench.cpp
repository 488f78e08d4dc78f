// Time of one guard decision, the program's own work without process start:
// a project with a few hundred recorded actions over 80 files, and the events
// an assistant's session sends most (writes, edits, shell commands, reads).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <ctime>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <string>
#include <vector>

#include "corvane/bulwark/hook.hpp"
#include "corvane/bulwark/shell.hpp"

namespace {

using corvane::bulwark::HookAnswer;
using corvane::bulwark::run_hook;

namespace fs = std::filesystem;

// Times the guard on a temporary project whose recorded actions are written as a JSON document.
// Fixture creates the folder, the source files and that document, and its tool() method words the
// events that run_events passes to run_hook one after another. Two further benchmarks bypass the
// hook and time classify_command and parse_action_graph directly. Each benchmark that needs a
// project builds its own Fixture before the loop, and the destructor deletes the folder
// afterwards.
struct Fixture {
  std::string root;
  // Read once, before the constructor body uses it. The same value dates the actions and is passed
  // to run_hook, so their ages stay the same however long the benchmark runs.
  int64_t now = static_cast<int64_t>(std::time(nullptr));

  void write(const std::string& rel, const std::string& content) const {
    const fs::path p = fs::path(root) / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }

  explicit Fixture(int actions) {
    char tmpl[] = "/tmp/bulwark-bench-XXXXXX";
    // canonical resolves symbolic links, so events built from root carry the real path even where
    // /tmp is a link.
    root = fs::canonical(::mkdtemp(tmpl)).string();
    const char* kinds[] = {"read", "read_cache_hit", "register_edit", "edit_observation", "search"};
    std::string doc = "{\"session\": \"bench\", \"actions\": [";
    for (int i = 0; i < actions; ++i) {
      // Both 8 and the five kinds divide 80, so a file number always gets the same folder and
      // kind. Actions 42 and 122 both name src/mod2/file42.py with kind register_edit. The events
      // below rely on this when they spell out such paths.
      const std::string file = "src/mod" + std::to_string(i % 8) + "/file" + std::to_string(i % 80) + ".py";
      // The first 80 actions name 80 different files and later ones repeat them, so each file is
      // written once.
      if (i < 80) write(file, "x = 1\n");
      // Actions run from newest to oldest, 37 seconds apart: with 300 of them the last is 11063
      // seconds old, about three hours.
      doc += std::string(i ? ", " : "") + "{\"kind\": \"" + kinds[i % 5] + "\", \"ts\": " +
             std::to_string(now - 37 * i) + ", \"payload\": {\"file\": \"" + file + "\", \"query\": \"q\"}}";
    }
    write(".meshlore/chat_action_graph.json", doc + "]}");
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // A copy would share the folder, and whichever object died first would delete it under the
  // other.
  Fixture(const Fixture&) = delete;
  Fixture& operator=(const Fixture&) = delete;
  std::string tool(const std::string& name, const std::string& key, const std::string& value) const {
    // The value is pasted in without JSON escaping, so callers must pass text free of double
    // quotes and backslashes.
    return "{\"session_id\": \"s\", \"tool_name\": \"" + name + "\", \"tool_input\": {\"" + key + "\": \"" + value +
           "\"}}";
  }
};

void run_events(benchmark::State& state, const std::vector<std::string>& events, int64_t now) {
  int warned = 0;
  for (auto _ : state) {
    for (const std::string& e : events) {
      const HookAnswer a = run_hook(e, {}, now);
      warned += a.status;
      benchmark::DoNotOptimize(a);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * events.size()));
  // Events divided by time is a rate, and kInvert turns it into time per event: 6000 events in 0.3
  // seconds are 20000 per second, or 50 microseconds each.
  state.counters["per_event_us"] = benchmark::Counter(static_cast<double>(state.iterations() * events.size()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                      benchmark::Counter::kIs1000);
  // Reported as 0 or 1, so the figure does not depend on how many iterations ran.
  state.counters["warned"] = warned > 0;
}

void BM_bulwark_typical_events(benchmark::State& state) {
  const Fixture f(static_cast<int>(state.range(0)));
  const std::vector<std::string> events = {
      f.tool("Write", "file_path", f.root + "/src/mod1/file1.py"),
      f.tool("Edit", "file_path", f.root + "/src/mod2/file42.py"),
      f.tool("Bash", "command", "cd " + f.root + " && rm -rf src/mod3/"),
      f.tool("Bash", "command", "pytest -q 2>&1 | tail -5 > /tmp/out.txt"),
      f.tool("Bash", "command", "git status"),
      f.tool("Read", "file_path", f.root + "/src/mod1/file1.py"),
  };
  run_events(state, events, f.now);
}
BENCHMARK(BM_bulwark_typical_events)->Arg(300)->Arg(3000)->Unit(benchmark::kMicrosecond);

// The costliest event: a forced delete of the whole tree, every recorded file below it.
void BM_bulwark_delete_tree(benchmark::State& state) {
  const Fixture f(static_cast<int>(state.range(0)));
  run_events(state, {f.tool("Bash", "command", "rm -rf " + f.root + "/src/")}, f.now);
}
BENCHMARK(BM_bulwark_delete_tree)->Arg(300)->Arg(3000)->Unit(benchmark::kMicrosecond);

// Commands far longer than any typed one, built from many command starts:
// the time must grow with the length, not with its square.
void BM_bulwark_long_command(benchmark::State& state) {
  const char* pieces[] = {"; find x", "; sudo env A=x;env ", "; rm -a;rm ", "; /a/b/c"};
  std::string command;
  // The second argument picks the piece. Whole pieces are appended until the length is reached, so
  // the command can run slightly over: the 11-character piece gives 100001 characters for 100000.
  // The byte count below therefore uses the real size.
  const std::string piece = pieces[state.range(1)];
  while (command.size() < static_cast<std::size_t>(state.range(0))) command += piece;
  for (auto _ : state) benchmark::DoNotOptimize(corvane::bulwark::classify_command(command));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * command.size()));
}
// Two lengths times four pieces give eight runs, so each piece can be compared with itself at ten
// times the length.
BENCHMARK(BM_bulwark_long_command)->ArgsProduct({{100'000, 1'000'000}, {0, 1, 2, 3}})->Unit(benchmark::kMillisecond);

// Reading the action graph alone, the part that grows with the session.
void BM_bulwark_read_action_graph(benchmark::State& state) {
  const Fixture f(static_cast<int>(state.range(0)));
  std::ifstream in(f.root + "/.meshlore/chat_action_graph.json", std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration. Reading happens before the loop, so only parsing is timed.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (auto _ : state) benchmark::DoNotOptimize(corvane::bulwark::parse_action_graph(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_bulwark_read_action_graph)->Arg(300)->Arg(3000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
