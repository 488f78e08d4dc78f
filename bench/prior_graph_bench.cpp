// Reading a previous graph document for reuse, the first step of a rescan.
//   prior_graph_bench <graph.json> [benchmark flags...]
// Reports the document's bytes per second and the file nodes kept; one
// content is read back from the file, as reuse does for each kept node.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "corvane/mapsmith/graph_format/prior_graph.hpp"

namespace {

namespace ms = corvane::mapsmith;

std::string g_graph;

void BM_ReadPriorGraph(benchmark::State& state) {
  struct stat st {};
  if (::stat(g_graph.c_str(), &st) != 0) {
    state.SkipWithError("cannot stat the graph document");
    return;
  }
  std::size_t kept = 0;
  for (auto _ : state) {
    const ms::ExistingNodes nodes = ms::read_prior_graph(g_graph);
    kept = nodes.size();
    if (!nodes.empty()) benchmark::DoNotOptimize(ms::prior_content(nodes.begin()->second));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * st.st_size);
  state.counters["file_nodes"] = static_cast<double>(kept);
}
BENCHMARK(BM_ReadPriorGraph)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: prior_graph_bench <graph.json> [benchmark flags...]\n");
    return 2;
  }
  g_graph = argv[1];
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
