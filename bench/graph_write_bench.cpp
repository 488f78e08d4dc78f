// The writing side of a JSON-mode scan alone: a project is scanned once into
// memory, then its nodes and edges are streamed file by file into the graph
// document and the symbol index, as a scan hands them over.
//   graph_write_bench <project-folder> [benchmark flags...]
// GRAPH_WRITE_BENCH_ITERATIONS=N runs exactly N iterations (for callgrind).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "corvane/common/files.hpp"
#include "corvane/mapsmith/graph_stream.hpp"
#include "corvane/mapsmith/records.hpp"
#include "corvane/mapsmith/scan.hpp"

namespace {

namespace ms = corvane::mapsmith;

// One scanned file's share of the graph, as the scan hands it on.
struct FileShare {
  std::vector<ms::Node> nodes;
  std::vector<ms::EdgeRecord> edges;
};

std::vector<FileShare> g_shares;
int64_t g_bytes = 0;

void load(const std::string& root) {
  ms::InfoGraph g = ms::scan(root);
  std::size_t e = 0;
  for (auto& n : g.nodes) {
    if (n.kind == "file") {
      g_shares.emplace_back();
      g_bytes += n.size;
      const std::string id = n.id;
      g_shares.back().nodes.push_back(std::move(n));
      while (e < g.edges.size() && g.edges[e].from == id) g_shares.back().edges.push_back(std::move(g.edges[e++]));
    } else if (!g_shares.empty()) {
      g_shares.back().nodes.push_back(std::move(n));
    }
  }
}

void BM_stream(benchmark::State& state) {
  const std::string dir = "/tmp/graph_write_bench." + std::to_string(::getpid());
  corvane::files::create_directories(dir);
  for (auto _ : state) {
    ms::GraphStream stream(dir);
    for (const FileShare& f : g_shares) stream.add(f.nodes, f.edges);
    stream.write_graph(dir + "/info_graph.json", "root");
    stream.write_symbol_index(dir + "/symbol_index.json");
  }
  std::remove((dir + "/info_graph.json").c_str());
  std::remove((dir + "/symbol_index.json").c_str());
  ::rmdir(dir.c_str());
  state.SetBytesProcessed(state.iterations() * g_bytes);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: graph_write_bench <project-folder> [benchmark flags...]\n");
    return 2;
  }
  load(argv[1]);
  std::printf("%zu files, %.1f MB\n", g_shares.size(), static_cast<double>(g_bytes) / 1e6);
  auto* b = benchmark::RegisterBenchmark("stream", BM_stream)->Unit(benchmark::kMillisecond);
  // A fixed count, for comparing instruction counts under callgrind.
  if (const char* n = std::getenv("GRAPH_WRITE_BENCH_ITERATIONS")) b->Iterations(std::atoi(n));
  else b->MinTime(0.5);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
