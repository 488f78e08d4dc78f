// The relation rules as plain pattern passes over the whole text, with the
// mention finder testing every byte: the slow, obviously faithful form the
// scanner's relation finder must agree with edge for edge.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/common/regex.hpp"
#include "corvane/mapsmith/graph_format/records.hpp"

namespace relations_reference {

using corvane::mapsmith::EdgeRecord;
namespace re = corvane::re;

// Group 1 of the pattern has to capture the edge's target, since that is the only group read.
struct Rule {
  const char* pattern;
  unsigned flags;
  const char* rel;
  bool first_only;
};

inline void run(const re::Regex& rx, const Rule& rule, std::string_view text, const std::string& from,
                std::vector<EdgeRecord>& out) {
  // The callback's result says whether to go on, so a first_only rule stops after one edge.
  rx.for_each(text, [&](const re::Match& m) {
    out.push_back({from, std::string(m.group(1)), rule.rel});
    return !rule.first_only;
  });
}

// Edges come out pass by pass, not by position in the text: common rules, then those of the
// extension, then path mentions. Nothing is deduplicated, so a target found by two passes appears
// twice.
inline std::vector<EdgeRecord> relations(const std::string& from, std::string_view ext, std::string_view text) {
  // Table order is output order. In the second rule the dot stops at a line break but \s+ does
  // not, so "import a\nfrom 'q'" gives q while a braced list spread over several lines gives
  // nothing.
  static const std::array<Rule, 5> common = {{
      {R"re(import\s+\(?\s*"([^"]+)")re", re::NONE, "imports", false},
      {R"re(import\s+.*?\s+from\s+[\'"]([^\'"]+)[\'"])re", re::NONE, "imports", false},
      {R"re(require\([\'"]([^\'"]+)[\'"]\))re", re::NONE, "requires", false},
      {R"re(^\s*import\s+([a-zA-Z0-9_\.]+))re", re::M, "imports", false},
      {R"re(^\s*from\s+([a-zA-Z0-9_\.]+)\s+import\s+)re", re::M, "imports", false},
  }};
  struct ByExt {
    std::vector<std::string_view> exts;
    std::vector<Rule> rules;
  };
  // These rules add to the common ones: "import a.b.C;" in a ".java" file gives a.b.C once from
  // each table. Those anchored with ^ and no \s* skip indented lines.
  static const std::vector<ByExt> by_ext = {
      {{".swift"}, {{R"re(^import\s+([A-Za-z_]\w*))re", re::M, "imports", false}}},
      {{".rs"},
       {{R"re(^use\s+([\w:]+))re", re::M, "imports", false},
        {R"re(^mod\s+([A-Za-z_]\w*))re", re::M, "imports", false}}},
      {{".java", ".kt", ".kts", ".scala"}, {{R"re(^import\s+([\w.]+))re", re::M, "imports", false}}},
      {{".cs"}, {{R"re(^using\s+([\w.]+))re", re::M, "imports", false}}},
      {{".xaml"}, {{R"re(x:Class="([\w.]+)")re", re::NONE, "references", true}}},
      {{".rb"}, {{R"re((?:require|require_relative)\s+['\"]([^'\"]+)['\"])re", re::NONE, "requires", false}}},
      {{".php"}, {{R"re(^use\s+([\w\\]+))re", re::M, "imports", false}}},
      {{".c", ".cpp", ".h", ".hpp"}, {{R"re(^#include\s+"([^"]+)")re", re::M, "includes", false}}},
  };
  // Compiled once, in table order.
  static const std::vector<std::unique_ptr<re::Regex>> compiled = [] {
    std::vector<std::unique_ptr<re::Regex>> v;
    for (const Rule& r : common) v.push_back(std::make_unique<re::Regex>(r.pattern, r.flags));
    for (const ByExt& e : by_ext)
      for (const Rule& r : e.rules) v.push_back(std::make_unique<re::Regex>(r.pattern, r.flags));
    return v;
  }();

  std::vector<EdgeRecord> out;
  // Index into the flat compiled list, which must keep step with both tables. The common rules
  // take 0 to 4 and Swift 5, so Rust runs 6 and 7.
  std::size_t k = 0;
  for (const Rule& r : common) run(*compiled[k++], r, text, from, out);
  for (const ByExt& e : by_ext) {
    bool applies = false;
    for (std::string_view x : e.exts) applies = applies || x == ext;
    if (applies)
      for (std::size_t i = 0; i < e.rules.size(); ++i) run(*compiled[k + i], e.rules[i], text, from, out);
    // Entries that do not apply must be counted too, or later extensions would run another entry's
    // patterns.
    k += e.rules.size();
    // No extension is listed in two entries, so stopping here loses nothing.
    if (applies) break;
  }

  static const std::array<std::string_view, 23> mention_exts = {
      "go", "py",  "ts", "tsx", "js",  "jsx", "swift", "rs",   "java", "scala", "kts", "cs",
      "rb", "php", "kt", "c",   "cpp", "h",   "hpp",   "md",   "json", "yaml",  "yml"};
  // The dot is left out because it ends a run. Bytes of non-ASCII letters also end one, so
  // "café/x.md" yields "/x.md".
  const auto name_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '/';
  };
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = pos;
    while (end < text.size() && name_char(text[end])) ++end;
    if (end == pos) {
      ++pos;
      continue;
    }
    if (end < text.size() && text[end] == '.') {
      // The longest listed extension wins whatever the table order: "json" over "js", "tsx" over
      // "ts". With the dot as the last byte, substr starts at size() and gives an empty view
      // instead of throwing.
      std::size_t ext_len = 0;
      for (std::string_view x : mention_exts)
        if (x.size() > ext_len && text.substr(end + 1, x.size()) == x) ext_len = x.size();
      if (ext_len > 0) {
        const std::string_view token = text.substr(pos, end + 1 + ext_len - pos);
        // A token without a slash gives no edge but is still consumed below.
        if (token.find('/') != std::string_view::npos) out.push_back({from, std::string(token), "references"});
        // Scanning resumes right after the extension, even inside a word: "a/b.tsfoo/c.md" gives
        // "a/b.ts" and then "foo/c.md".
        pos = end + 1 + ext_len;
        continue;
      }
    }
    // Leaves pos on the byte that ended the run, which the next turn steps over, so no run is read
    // twice.
    pos = end;
  }
  return out;
}

}  // namespace relations_reference
