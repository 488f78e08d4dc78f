// The keyword, summary and relation steps a scan runs on every file.
#include "corvane/common/text/text.hpp"
#include "corvane/mapsmith/extraction/keywords.hpp"
#include "corvane/mapsmith/extraction/relations.hpp"
#include "corvane/mapsmith/extraction/summary.hpp"
#include "fuzz_input.hpp"
#include "support/regex_extraction.hpp"

using namespace corvane;

namespace {
// Prose, data and config extensions stand beside source ones, so the steps also meet files that
// are not code.
constexpr std::string_view kExts[] = {".ts", ".js", ".py", ".md", ".json", ".go", ".rs", ".java",
                                      ".yaml", ".toml", ".c", ".rb", ".php", ".txt", ".sql", ".sh"};
}

// Whatever the raw bytes were, every string checked below must be valid UTF-8; an input that
// yields no keywords or edges passes those loops.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view ext = fuzz::take_ext(data, size, kExts);
  const std::string text = text::decode_file_bytes(fuzz::bytes(data, size));
  // parse_relations gets no separate extension, so the path must carry it: ".py" gives
  // "/proj/src/f.py", under the root passed below.
  const std::string path = "/proj/src/f" + std::string(ext);
  for (const auto& k : mapsmith::extract_keywords(text, ext))
    fuzz::require(text::is_valid_utf8(k), "keyword not UTF-8");
  fuzz::require(text::is_valid_utf8(mapsmith::make_summary(text, path, ext)), "summary not UTF-8");
  for (const auto& e : mapsmith::parse_relations(path, text, "/proj"))
    fuzz::require(text::is_valid_utf8(e.to) && text::is_valid_utf8(e.from), "edge end not UTF-8");
  return 0;
}
