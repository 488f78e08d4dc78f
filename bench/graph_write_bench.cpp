// The writing side of a JSON-mode scan alone: a project is scanned once into
// memory, then its scanned files are streamed one by one into the graph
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
#include "corvane/mapsmith/graph_format/graph_stream.hpp"
#include "corvane/mapsmith/graph_format/records.hpp"
#include "corvane/mapsmith/scan.hpp"
#include "support/graph_files.hpp"

namespace {

namespace ms = corvane::mapsmith;

std::vector<ms::ScannedFile> g_files;
int64_t g_bytes = 0;

void load(const std::string& root) {
  ms::scan_each_file(root, nullptr, [](ms::ScannedFile& f) {
    g_bytes += f.file.size;
    g_files.push_back(f);
  });
}

void BM_stream(benchmark::State& state) {
  const std::string dir = "/tmp/graph_write_bench." + std::to_string(::getpid());
  corvane::files::create_directories(dir);
  for (auto _ : state) {
    ms::GraphStream stream(dir);
    ms::GraphStream::LaidOut laid;
    for (const ms::ScannedFile& f : g_files) {
      ms::GraphStream::lay_out(f, laid);
      stream.add(f, laid);
    }
    meshlore_test::write_graph_document(stream, dir + "/info_graph.json", "root");
    meshlore_test::write_symbol_index(stream, dir + "/symbol_index.json");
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
  std::printf("%zu files, %.1f MB\n", g_files.size(), static_cast<double>(g_bytes) / 1e6);
  auto* b = benchmark::RegisterBenchmark("stream", BM_stream)->Unit(benchmark::kMillisecond);
  // A fixed count, for comparing instruction counts under callgrind.
  if (const char* n = std::getenv("GRAPH_WRITE_BENCH_ITERATIONS")) b->Iterations(std::atoi(n));
  else b->MinTime(0.5);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
