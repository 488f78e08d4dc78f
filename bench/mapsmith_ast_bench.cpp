// Syntax-tree extraction on one large generated TypeScript file (300000 bytes,
// the largest file the scanner reads): parse plus symbols, and parse plus
// imports. Both must stay linear; the target is well under a second each in a
// release build.
#include <benchmark/benchmark.h>

#include <string>

#include <vector>

#include "corvane/mapsmith_ast/imports.hpp"
#include "corvane/mapsmith_ast/keywords.hpp"
#include "corvane/mapsmith_ast/peers.hpp"
#include "corvane/mapsmith_ast/summary.hpp"
#include "corvane/mapsmith_ast/symbols.hpp"
#include "support/regex_extraction.hpp"
#include "support/ast_extraction.hpp"

namespace ast = corvane::mapsmith_ast;

namespace {

std::string generated_ts(std::size_t bytes) {
  std::string src;
  for (int i = 0; src.size() < bytes; ++i) {
    const std::string n = std::to_string(i);
    src += "import { dep" + n + " } from './dep" + n + "';\n";
    src += "export function handler" + n + "(req: Request): Response {\n  const x = dep" + n +
           "(req);\n  return new Response(String(x));\n}\n";
    src += "export const useThing" + n + " = () => ({ id: " + n + " });\n";
    src += "class Store" + n + " {\n  load(): number { return " + n + "; }\n  #reset() {}\n}\n";
    src += "export interface Shape" + n + " { id: number }\n";
  }
  src.resize(bytes);
  return src;
}

const std::string& corpus() {
  static const std::string src = generated_ts(300000);
  return src;
}

void BM_TsSymbols300k(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ast::extract_symbols_ts_ast(corpus(), "gen.ts", ".ts"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus().size()));
}
BENCHMARK(BM_TsSymbols300k)->Unit(benchmark::kMillisecond);

void BM_TsImports300k(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ast::extract_imports_ts_ast(corpus(), "gen.ts", ".ts"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus().size()));
}
BENCHMARK(BM_TsImports300k)->Unit(benchmark::kMillisecond);

// Doubling the size should roughly double the time.
void BM_TsSymbolsScaling(benchmark::State& state) {
  const std::string src = generated_ts(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ast::extract_symbols_ts_ast(src, "gen.ts", ".ts"));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_TsSymbolsScaling)->RangeMultiplier(2)->Range(75000, 600000)->Unit(benchmark::kMillisecond)->Complexity();

// File keywords and summary read the same 300000-byte text with regular
// expressions only.
void BM_TsKeywordsAndSummary300k(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(ast::extract_keywords(corpus(), ".ts"));
    benchmark::DoNotOptimize(ast::make_summary(corpus(), "src/gen/gen.ts", ".ts"));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus().size()));
}
BENCHMARK(BM_TsKeywordsAndSummary300k)->Unit(benchmark::kMillisecond);

// One folder of N files, a handful of them with peer names: the pairing must
// grow with N, not with N squared.
void BM_PeerEdgesOneFolder(benchmark::State& state) {
  std::vector<std::string> ids;
  for (int64_t i = 0; i < state.range(0); ++i) ids.push_back("src/file" + std::to_string(i) + ".ts");
  for (const char* peer : {"src/routes.ts", "src/middleware.ts", "src/guards.ts", "src/models.py", "src/schema.py"})
    ids.push_back(peer);
  for (auto _ : state) benchmark::DoNotOptimize(ast::structural_peer_edges(ids));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_PeerEdgesOneFolder)->RangeMultiplier(4)->Range(1000, 64000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
