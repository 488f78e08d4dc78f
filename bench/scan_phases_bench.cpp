// Where a scan spends its time: each phase of the per-file work timed alone
// over the same project, so the slowest phase is known by name.
//   scan_phases_bench <project-folder> [benchmark flags...]
// Phases: walk (listing the project), read (read and decode), hash (content
// hash), keywords, summary, relations, symbols, and json (writing the graph
// document of the whole scan). Each reports the project's bytes per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "corvane/common/md5.hpp"
#include "corvane/common/paths.hpp"
#include "corvane/common/text/text.hpp"
#include "corvane/mapsmith/extraction/keywords.hpp"
#include "corvane/mapsmith/graph_format/records.hpp"
#include "corvane/mapsmith/extraction/relations.hpp"
#include "corvane/mapsmith/scan.hpp"
#include "corvane/mapsmith/extraction/summary.hpp"
#include "corvane/mapsmith/extraction/symbols.hpp"
#include "corvane/mapsmith/walk.hpp"
#include "support/graph_files.hpp"
#include "support/regex_extraction.hpp"
#include "support/walked_paths.hpp"

namespace {

namespace ms = corvane::mapsmith;

// Text is loaded once, ahead of the timed runs, so the phases that work on it touch memory and not
// the disk. The ext field is lower-cased, while path keeps its case.
struct ProjectFile {
  std::string path;
  std::string id;
  std::string ext;
  std::string text;
};

std::string g_root;
std::vector<ProjectFile> g_files;
// Sum over the files that load kept. Every phase divides by this same total, walk and json
// included, so their rates compare directly.
int64_t g_bytes = 0;

// Must run once before the benchmarks, which only read what it fills.
void load(const std::string& root) {
  ms::ScanContext ctx{root, corvane::paths::resolve(root)};
  for (const std::string& path : ms::walk_files(root)) {
    ProjectFile f;
    int64_t size = 0;
    // A file that cannot be read is left out of both the list and the byte total, though walk
    // still lists it.
    if (!meshlore_test::read_project_file(path, f.text, size)) continue;
    f.path = path;
    f.id = ctx.file_id(path);
    f.ext = corvane::text::to_lower(corvane::paths::suffix(path));
    g_bytes += size;
    g_files.push_back(std::move(f));
  }
}

// One iteration is a pass over the whole project, not one file. With 2,000,000 bytes loaded and 3
// iterations, 6,000,000 bytes are reported.
template <typename Fn>
void each_file(benchmark::State& state, Fn&& fn) {
  for (auto _ : state)
    for (const ProjectFile& f : g_files) fn(f);
  state.SetBytesProcessed(state.iterations() * g_bytes);
  state.counters["files"] = static_cast<double>(g_files.size());
}

void BM_walk(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ms::walk_files(g_root));
  state.SetBytesProcessed(state.iterations() * g_bytes);
}

void BM_read(benchmark::State& state) {
  // Declared outside the passes, so one string serves every file.
  std::string buffer;
  int64_t size = 0;
  each_file(state, [&](const ProjectFile& f) {
    meshlore_test::read_project_file(f.path, buffer, size);
    benchmark::DoNotOptimize(buffer.data());
  });
}

void BM_hash(benchmark::State& state) {
  each_file(state, [](const ProjectFile& f) { benchmark::DoNotOptimize(corvane::md5::hex8(f.text)); });
}

void BM_keywords(benchmark::State& state) {
  each_file(state, [](const ProjectFile& f) { benchmark::DoNotOptimize(ms::extract_keywords(f.text, f.ext)); });
}

void BM_summary(benchmark::State& state) {
  each_file(state, [](const ProjectFile& f) { benchmark::DoNotOptimize(ms::make_summary(f.text, f.id, f.ext)); });
}

void BM_relations(benchmark::State& state) {
  std::vector<ms::EdgeRecord> edges;
  each_file(state, [&](const ProjectFile& f) {
    // Clearing keeps the vector's capacity, so later files mostly time the parsing and not the
    // allocation.
    edges.clear();
    // Takes the suffix in its original case, not f.ext, and taking it is part of the timed work.
    ms::parse_relations_into(f.id, corvane::paths::suffix(f.path), f.text, edges);
    benchmark::DoNotOptimize(edges.data());
  });
}

void BM_symbols(benchmark::State& state) {
  each_file(state, [](const ProjectFile& f) {
    // Skipped files still count in the bytes, so this rate is per project byte, not per byte of
    // symbol source.
    if (ms::is_symbol_ext(f.ext)) benchmark::DoNotOptimize(ms::extract_symbols_for_file(f.text, f.id, f.ext));
  });
}

void BM_json(benchmark::State& state) {
  // The scan sits before the timed loop, so only the writing is measured.
  const ms::InfoGraph graph = ms::scan(g_root);
  // The process id keeps runs going on at the same time from writing to one file.
  const std::string out = "/tmp/scan_phases_bench." + std::to_string(::getpid()) + ".json";
  for (auto _ : state) ms::write_graph_file(out, graph);
  std::remove(out.c_str());
  state.SetBytesProcessed(state.iterations() * g_bytes);
}

}  // namespace

int main(int argc, char** argv) {
  // Removes the benchmark flags it knows from argv, so the folder is looked for only among what
  // remains.
  benchmark::Initialize(&argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: scan_phases_bench <project-folder> [benchmark flags...]\n");
    return 2;
  }
  g_root = argv[1];
  load(g_root);
  std::printf("%zu files, %.1f MB\n", g_files.size(), static_cast<double>(g_bytes) / 1e6);
  for (const auto& [name, fn] : std::initializer_list<std::pair<const char*, void (*)(benchmark::State&)>>{
           {"walk", BM_walk},
           {"read", BM_read},
           {"hash", BM_hash},
           {"keywords", BM_keywords},
           {"summary", BM_summary},
           {"relations", BM_relations},
           {"symbols", BM_symbols},
           {"json", BM_json}})
    benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMillisecond)->MinTime(0.5);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
