// Keywords, summary and relations on files at the scanner's size limit
// (300000 bytes), alone and as part of a scan of a one-file project: a
// minified JavaScript bundle and a C file on a single line, plus the long
// runs that make backtracking patterns retry at every position.
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DMESHLORE_BENCH=ON
//   cmake --build build-bench --target keywords_bench && build-bench/bench/keywords_bench
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "corvane/mapsmith/extraction/keywords.hpp"
#include "corvane/mapsmith/extraction/relations.hpp"
#include "corvane/mapsmith/scan.hpp"
#include "corvane/mapsmith/extraction/summary.hpp"
#include "support/regex_extraction.hpp"

namespace {

constexpr std::size_t kFileBytes = 300000;

// Copies of `make(i)` up to the size limit, on one line.
template <typename Make>
std::string one_line(Make make) {
  std::string out;
  for (int i = 0;; ++i) {
    const std::string piece = make(i);
    if (out.size() + piece.size() > kFileBytes) break;
    out += piece;
  }
  return out;
}

const std::string& minified_js() {
  static const std::string text = one_line([](int i) {
    const std::string n = std::to_string(i);
    return "var a" + n + "=require(\"./m" + n + "\"),b" + n + "=function(e,t){return r.get(\"/api/items/\"+t)};" +
           "import x" + n + " from\"./lib/x" + n + ".js\";export{a" + n + " as c" + n + "};" +
           "fetch(\"/api/v1/orders/" + n + "?x=1\").then(function(r){return r.json()});" +
           "class K" + n + "{get v(){return this.v}};";
  });
  return text;
}

const std::string& single_line_c() {
  static const std::string text = one_line([](int i) {
    const std::string n = std::to_string(i);
    return "static int add_" + n + "(int a, int b) { return a + b; } struct S" + n + " { int x; char *p; }; ";
  });
  return text;
}

const std::string& spaces_and_stars() {
  static const std::string text = [] {
    std::string s = "int head(void) {\n";
    while (s.size() + 2 <= kFileBytes) s += " *";
    return s;
  }();
  return text;
}

const std::string& java_modifier_runs() {
  static const std::string text = one_line([](int) { return std::string("public static final int a "); });
  return text;
}

void run_text(benchmark::State& state, const std::string& text, const char* ext) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(corvane::mapsmith::extract_keywords(text, ext));
    benchmark::DoNotOptimize(corvane::mapsmith::make_summary(text, "bench/file", ext));
    benchmark::DoNotOptimize(corvane::mapsmith::parse_relations(std::string("/bench/file") + ext, text, "/bench"));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Scans a project made of the one file, read from disk on every iteration.
void run_scan(benchmark::State& state, const std::string& text, const char* name) {
  char tmpl[] = "/tmp/meshlore-bench-XXXXXX";
  if (!::mkdtemp(tmpl)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::filesystem::path project = std::filesystem::path(tmpl) / "p";
  std::filesystem::create_directories(project);
  std::ofstream(project / name, std::ios::binary) << text;
  for (auto _ : state) {
    const auto graph = corvane::mapsmith::scan(project.string());
    benchmark::DoNotOptimize(graph.edge_count);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  std::error_code ec;
  std::filesystem::remove_all(tmpl, ec);
}

void BM_TextMinifiedJs(benchmark::State& state) { run_text(state, minified_js(), ".js"); }
void BM_TextSingleLineC(benchmark::State& state) { run_text(state, single_line_c(), ".c"); }
void BM_TextSpacesAndStarsC(benchmark::State& state) { run_text(state, spaces_and_stars(), ".c"); }
void BM_TextJavaModifierRuns(benchmark::State& state) { run_text(state, java_modifier_runs(), ".java"); }
void BM_ScanMinifiedJs(benchmark::State& state) { run_scan(state, minified_js(), "bundle.min.js"); }
void BM_ScanSingleLineC(benchmark::State& state) { run_scan(state, single_line_c(), "flat.c"); }

}  // namespace

BENCHMARK(BM_TextMinifiedJs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextSingleLineC)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextSpacesAndStarsC)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextJavaModifierRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanMinifiedJs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanSingleLineC)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
