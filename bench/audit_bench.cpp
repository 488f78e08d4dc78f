// The audit on a large project's graph: loading the graph (mostly file text
// that no check reads) and running the seven checks.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "corvane/audit/checks.hpp"
#include "corvane/audit/graph_reader.hpp"
#include "corvane/common/json/json.hpp"

namespace {

using nlohmann::ordered_json;

// Generates one synthetic project on first use and times two jobs on it: loading its graph
// document, and running the checks over a graph loaded before timing starts. Both benchmarks share
// the static object inside project(), so generation is paid once and stays outside the timed
// loops. The graph describes 20000 files and 100000 symbols, but only the 2000 files whose number
// divides by ten are also written to disk.
constexpr int kFiles = 20000;

// A graph in our scanners' form with 2 KB of content per file, five symbols
// each, and import edges between neighbouring files; every tenth file exists
// on disk with a route-like name, a marker and a network call.
struct Project {
  std::string root;
  Project() {
    // mkdtemp overwrites the six X characters in place, so this has to be a writable array and not
    // a pointer to a literal.
    char tmpl[] = "/tmp/meshlore-audit-bench-XXXXXX";
    root = ::mkdtemp(tmpl) ? tmpl : "/tmp";
  }
  ~Project() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  void write(const std::string& rel, const std::string& text) const {
    const std::filesystem::path p = std::filesystem::path(root) / rel;
    // An ofstream does not create missing folders, so the parents must exist before the file is
    // opened.
    std::filesystem::create_directories(p.parent_path());
    // The temporary stream closes at the end of the statement, so the text is on file before a
    // later load reads it.
    std::ofstream(p, std::ios::binary) << text;
  }
};

const Project& project() {
  static Project dir;
  // The flag makes later calls return the finished project. Without it the second benchmark would
  // generate and write everything again.
  static bool made = false;
  if (made) return dir;
  made = true;
  ordered_json nodes = ordered_json::array();
  ordered_json edges = ordered_json::array();
  const std::string content(2048, 'x');
  for (int i = 0; i < kFiles; ++i) {
    // Number 20 becomes src/routes/m20.ts and number 21 becomes src/lib/m21.ts.
    const std::string id = (i % 10 == 0 ? "src/routes/m" : "src/lib/m") + std::to_string(i) + ".ts";
    nodes.push_back({{"id", id}, {"kind", "file"}, {"path", id}, {"ext", ".ts"}, {"size", 2048},
                     {"keywords", {"alpha", "beta"}}, {"content", content}, {"summary", "A module."},
                     {"file_hash", "0123abcd"}});
    for (int s = 0; s < 5; ++s) {
      const std::string sid = id + "::f" + std::to_string(s);
      // Body hashes repeat every 500 files, so each value is shared by 40 files with five symbols
      // each, 200 symbols in all. Line ranges overlap: symbol 2 spans 6 to 18, symbol 3 spans 9 to
      // 21.
      nodes.push_back({{"id", sid}, {"kind", "symbol"}, {"path", id}, {"name", "f" + std::to_string(s)},
                       {"line_start", s * 3}, {"line_end", s * 3 + 12}, {"body_hash", std::to_string(i % 500)},
                       {"exported", true}});
      edges.push_back({{"from", id}, {"to", sid}, {"rel", "contains"}});
    }
    edges.push_back({{"from", id}, {"to", "src/lib/m" + std::to_string((i + 1) % kFiles) + ".ts"}, {"rel", "imports"}});
    if (i % 10 == 0)
      dir.write(id, "// TODO: tidy up\nexport async function f0() {\n  return fetch(db.url)\n}\n");
  }
  ordered_json graph = {{"root", dir.root}, {"nodes", nodes}, {"edges", edges}};
  dir.write(".meshlore/info_graph.json", corvane::json::dump(graph, 2));
  return dir;
}

void BM_LoadGraph(benchmark::State& state) {
  // Calling project() here, before the loop, keeps the one-time generation out of the measured
  // time.
  const std::string root = project().root;
  for (auto _ : state) benchmark::DoNotOptimize(corvane::audit::load_graph(root));
}
BENCHMARK(BM_LoadGraph)->Unit(benchmark::kMillisecond);

void BM_AllChecks(benchmark::State& state) {
  const std::string root = project().root;
  const ordered_json graph = corvane::audit::load_graph(root);
  for (auto _ : state) {
    using namespace corvane::audit;
    benchmark::DoNotOptimize(check_dead_exports(graph));
    benchmark::DoNotOptimize(check_test_coverage(graph, root));
    benchmark::DoNotOptimize(check_circular_deps(graph));
    benchmark::DoNotOptimize(check_copy_paste(graph));
    benchmark::DoNotOptimize(check_db_in_routes(graph, root));
    benchmark::DoNotOptimize(check_todos(graph, root));
    benchmark::DoNotOptimize(check_missing_error_handling(graph, root));
  }
}
BENCHMARK(BM_AllChecks)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
