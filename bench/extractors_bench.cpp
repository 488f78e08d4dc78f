// Symbol extraction speed on generated files at the scanner's size limit
// (300000 bytes): 10000 small functions per language, plus the shapes that
// stress the block-end scan and the patterns' open-ended parts.
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DMESHLORE_BENCH=ON
//   cmake --build build-bench --target extractors_bench && build-bench/bench/extractors_bench
#include <benchmark/benchmark.h>

#include <string>

#include "corvane/mapsmith/extraction/symbols.hpp"
#include "support/regex_extraction.hpp"

namespace {

constexpr std::size_t kFileBytes = 300000;
constexpr int kFunctions = 10000;

// `kFunctions` copies of `make(i)`, padded with comment lines to the size limit.
template <typename Make>
std::string generate(Make make, const std::string& pad_line) {
  std::string out;
  for (int i = 0; i < kFunctions; ++i) out += make(i);
  while (out.size() + pad_line.size() <= kFileBytes) out += pad_line;
  return out;
}

void run(benchmark::State& state, const std::string& text, const char* ext) {
  std::size_t found = 0;
  for (auto _ : state) {
    const auto syms = corvane::mapsmith::extract_symbols_for_file(text, "bench/file", ext);
    found = syms.size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["symbols"] = static_cast<double>(found);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_TsSmallFunctions(benchmark::State& state) {
  static const std::string text =
      generate([](int i) { return "function f" + std::to_string(i) + "(a) {\n  g();\n}\n"; }, "// pad\n");
  run(state, text, ".ts");
}

void BM_PySmallFunctions(benchmark::State& state) {
  static const std::string text =
      generate([](int i) { return "def f" + std::to_string(i) + "(a):\n    g()\n"; }, "# pad\n");
  run(state, text, ".py");
}

void BM_RsSmallFunctions(benchmark::State& state) {
  static const std::string text =
      generate([](int i) { return "pub fn f" + std::to_string(i) + "() { g() }\n"; }, "// pad\n");
  run(state, text, ".rs");
}

// Declarations without a brace on their line: every block-end scan runs its
// full 400 lines.
void BM_TsBracelessDeclarations(benchmark::State& state) {
  static const std::string text =
      generate([](int i) { return "export type T" + std::to_string(i) + " = number;\n"; }, "// pad\n");
  run(state, text, ".ts");
}

// Function constants whose parameter list never closes: each attempt reads
// ahead for a ")" that is not there.
void BM_TsUnclosedParameterLists(benchmark::State& state) {
  static const std::string text =
      generate([](int i) { return "export const c" + std::to_string(i) + " = (\n"; }, "// pad\n");
  run(state, text, ".ts");
}

}  // namespace

BENCHMARK(BM_TsSmallFunctions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PySmallFunctions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RsSmallFunctions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TsBracelessDeclarations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TsUnclosedParameterLists)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
