// Java, Kotlin and Scala: type declarations, methods with an access modifier,
// and indented methods without one. Block comments (documentation included)
// are cut out before searching; line numbers stay those of the file.
#include <array>
#include <string>

#include "corvane/mapsmith/extraction/extractors/common.hpp"
#include "corvane/mapsmith/extraction/line_starts.hpp"
#include "corvane/mapsmith/extraction/symbols.hpp"

namespace corvane::mapsmith {

namespace {

// A symbol covers its first line and at most this many lines after it.
constexpr int64_t kJavaSpan = 60;

// The file text without its block comments; `storage` owns the text.
extract::Searched without_block_comments(std::string_view content, std::string& storage) {
  static const re::Regex kBlockComment(R"re(/\*.*?\*/)re", re::S);
  extract::Searched out;
  std::size_t last = 0, removed = 0;
  decl::for_each_match(kBlockComment, content, [&](const re::Match& m) {
    storage.append(content.substr(last, m.start() - last));
    removed += m.end() - m.start();
    out.cuts.emplace_back(storage.size(), removed);
    last = m.end();
    return true;
  });
  storage.append(content.substr(last));
  out.text = storage;
  return out;
}

bool not_lower_initial(std::string_view name) { return name.empty() || name[0] < 'a' || name[0] > 'z'; }

}  // namespace

std::vector<SymbolRecord> extract_symbols_java(std::string_view content, std::string_view file_path) {
  static const std::string kTypeText =
      R"re((?:public|private|protected|\s)+(?:class|interface|enum|record|object|data\s+class|sealed\s+class|)re"
      R"re(abstract\s+class|@interface)\s+([A-Za-z_]\w*))re";
  static const re::Regex kType(kTypeText);
  static const re::Regex kTypeAtRunStart(R"re((?<!\s|public|private|protected))re" + kTypeText);
  static const std::array<extract::Pass, 3> kPasses = {{
      {.pattern = kType, .sym_type = "model", .public_window = 20, .at_run_start = &kTypeAtRunStart},
      // Methods are named in lower camel case; a capitalised or "_" name
      // after a modifier and a type is not taken for one.
      {.pattern = decl::java_modified_method, .sym_type = "use_case", .public_window = 30, .refuse = not_lower_initial},
      {.pattern = decl::java_indented_method, .sym_type = "use_case", .name_group = 2},
  }};

  std::string storage;
  return extract::run_passes(content, file_path, without_block_comments(content, storage), kPasses,
                             {.span = kJavaSpan});
}

}  // namespace corvane::mapsmith
