// Symbol extraction over a real C/C++ tree: times every file once and lists
// the slowest, then runs a Google Benchmark over the whole corpus.
//   c_cpp_headers_bench <folder> [benchmark flags...]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "corvane/mapsmith/scan.hpp"
#include "corvane/mapsmith/extraction/symbols.hpp"
#include "support/graph_files.hpp"
#include "support/regex_extraction.hpp"

namespace {

namespace fs = std::filesystem;
using corvane::mapsmith::extract_symbols_for_file;

// Reads the C and C++ files below a folder into memory and runs symbol extraction over them in two
// passes. main first times each file once with a steady clock, for the totals and the list of
// slowest files, then starts the benchmark that repeats the whole set. Both passes use the vector
// held by corpus(), which main must fill before either begins. File reading is in neither
// measurement.
struct SourceFile {
  std::string id;
  std::string ext;
  std::string text;
  double seconds = 0;
  std::size_t symbols = 0;
};

std::vector<SourceFile> load_corpus(const fs::path& root) {
  std::vector<SourceFile> files;
  std::error_code ec;
  // A folder that cannot be opened gives an empty list, and an error while advancing ends the walk
  // with the files found so far. A successful increment clears ec, so a failed query on one entry
  // does not stop the loop.
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const std::string ext = it->path().extension().string();
    // The match is exact and case-sensitive, so .cc or .H files are left out.
    if (ext != ".c" && ext != ".cpp" && ext != ".h" && ext != ".hpp") continue;
    SourceFile f;
    int64_t size = 0;
    if (!meshlore_test::read_project_file(it->path().string(), f.text, size)) continue;
    f.id = fs::relative(it->path(), root, ec).string();
    f.ext = ext;
    files.push_back(std::move(f));
  }
  return files;
}

std::vector<SourceFile>& corpus() {
  static std::vector<SourceFile> files;
  return files;
}

void BM_ExtractCorpus(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const SourceFile& f : corpus()) {
      benchmark::DoNotOptimize(extract_symbols_for_file(f.text, f.id, f.ext));
      // This adds up over all iterations, so the sum is passed on below without multiplying by the
      // iteration count.
      bytes += f.text.size();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize has already removed the benchmark flags it recognises from argv, so just the
  // program name and the folder should remain.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder of C/C++ sources> [benchmark flags]\n", argv[0]);
    return 2;
  }
  corpus() = load_corpus(argv[1]);
  std::size_t total_bytes = 0;
  double total_seconds = 0;
  for (SourceFile& f : corpus()) {
    const auto t0 = std::chrono::steady_clock::now();
    f.symbols = extract_symbols_for_file(f.text, f.id, f.ext).size();
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    total_bytes += f.text.size();
    total_seconds += f.seconds;
  }
  // The check on total_seconds avoids dividing by zero when no file was found. 3000000 bytes in
  // 1.5 seconds print as 2.00 MB/s.
  std::printf("files: %zu, MB: %.1f, extraction seconds: %.2f, MB/s: %.2f\n", corpus().size(), total_bytes / 1e6,
              total_seconds, total_seconds > 0 ? total_bytes / 1e6 / total_seconds : 0.0);
  std::vector<const SourceFile*> slowest;
  // These pointers stay valid because the corpus vector is not resized after loading.
  for (const SourceFile& f : corpus()) slowest.push_back(&f);
  // With fewer than five files this shrinks to their number, keeping the sort boundary and the
  // print loop inside the vector.
  const std::size_t shown = std::min<std::size_t>(5, slowest.size());
  std::partial_sort(slowest.begin(), slowest.begin() + static_cast<std::ptrdiff_t>(shown), slowest.end(),
                    [](const SourceFile* a, const SourceFile* b) { return a->seconds > b->seconds; });
  for (std::size_t i = 0; i < shown; ++i)
    std::printf("slowest %zu: %.1f ms, %zu bytes, %zu symbols: %s\n", i + 1, slowest[i]->seconds * 1e3,
                slowest[i]->text.size(), slowest[i]->symbols, slowest[i]->id.c_str());

  benchmark::RegisterBenchmark("extract_c_cpp/corpus", BM_ExtractCorpus)->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
