// Loading a 20000-file stored graph and retrieving from it: the work of every
// `kx prime` hook run. The full-parse case is the cost of reading every
// node's text, which loading avoids.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "kx_graph_corpus.hpp"
#include "corvane/kx/graph.hpp"
#include "corvane/kx/retrieve.hpp"

namespace {

const std::string& corpus() {
  static const std::string text = kx_bench::synthetic_graph_text(20000, 6000);
  return text;
}

void BM_FullJsonParse(benchmark::State& state) {
  for (auto _ : state) {
    auto doc = nlohmann::ordered_json::parse(corpus());
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus().size()));
}
BENCHMARK(BM_FullJsonParse)->Unit(benchmark::kMillisecond);

void BM_LoadGraph(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::string text = corpus();  // load_graph hands over the bytes it read
    state.ResumeTiming();
    auto g = corvane::kx::Graph::parse(std::move(text));
    benchmark::DoNotOptimize(g);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus().size()));
}
BENCHMARK(BM_LoadGraph)->Unit(benchmark::kMillisecond);

void BM_Retrieve(benchmark::State& state) {
  const auto g = corvane::kx::Graph::parse(corpus());
  for (auto _ : state) {
    auto r = corvane::kx::retrieve(g, "Make the checkout button show payment status", 12, 20, {});
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_Retrieve)->Unit(benchmark::kMillisecond);

void BM_LoadAndRetrieve(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::string text = corpus();
    state.ResumeTiming();
    const auto g = corvane::kx::Graph::parse(std::move(text));
    auto r = corvane::kx::retrieve(g, "fix the invoice list error", 12, 20, {});
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_LoadAndRetrieve)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // "--write-corpus PATH" stores the corpus as a graph file for bench scripts.
  if (argc == 3 && std::string(argv[1]) == "--write-corpus") {
    std::ofstream(argv[2], std::ios::binary) << corpus();
    return 0;
  }
  corpus();  // built once, outside every timing
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
