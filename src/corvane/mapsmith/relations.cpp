#include "corvane/mapsmith/relations.hpp"

#include <array>
#include <string>

#include "corvane/common/paths.hpp"
#include "corvane/common/regex.hpp"

namespace corvane::mapsmith {

namespace {

using re::Regex;

struct RelationRule {
  const Regex* pattern;
  std::string_view rel;
  bool first_only = false;
};

// Rules for every file.
const Regex go_import(R"re(import\s+\(?\s*"([^"]+)")re");
const Regex es_import_from(R"re(import\s+.*?\s+from\s+[\'"]([^\'"]+)[\'"])re");
const Regex require_call(R"re(require\([\'"]([^\'"]+)[\'"]\))re");
const Regex import_line(R"re(^\s*import\s+([a-zA-Z0-9_\.]+))re", re::M);
const Regex from_import_line(R"re(^\s*from\s+([a-zA-Z0-9_\.]+)\s+import\s+)re", re::M);

// Rules by extension.
const Regex swift_import(R"re(^import\s+([A-Za-z_]\w*))re", re::M);
const Regex rs_use(R"re(^use\s+([\w:]+))re", re::M);
const Regex rs_mod(R"re(^mod\s+([A-Za-z_]\w*))re", re::M);
const Regex jvm_import(R"re(^import\s+([\w.]+))re", re::M);
const Regex cs_using(R"re(^using\s+([\w.]+))re", re::M);
const Regex xaml_class(R"re(x:Class="([\w.]+)")re");
const Regex rb_require(R"re((?:require|require_relative)\s+['\"]([^'\"]+)['\"])re");
const Regex php_use(R"re(^use\s+([\w\\]+))re", re::M);
const Regex c_include(R"re(^#include\s+"([^"]+)")re", re::M);

const std::array<RelationRule, 5> kCommonRules = {{
    {&go_import, "imports"},
    {&es_import_from, "imports"},
    {&require_call, "requires"},
    {&import_line, "imports"},
    {&from_import_line, "imports"},
}};

struct ExtRules {
  std::array<std::string_view, 4> exts;
  std::array<RelationRule, 2> rules;
};

// At most one entry matches a file; an empty slot ends its list.
const std::array<ExtRules, 8> kExtRules = {{
    {{".swift"}, {{{&swift_import, "imports"}}}},
    {{".rs"}, {{{&rs_use, "imports"}, {&rs_mod, "imports"}}}},
    {{".java", ".kt", ".kts", ".scala"}, {{{&jvm_import, "imports"}}}},
    {{".cs"}, {{{&cs_using, "imports"}}}},
    {{".xaml"}, {{{&xaml_class, "references", true}}}},
    {{".rb"}, {{{&rb_require, "requires"}}}},
    {{".php"}, {{{&php_use, "imports"}}}},
    {{".c", ".cpp", ".h", ".hpp"}, {{{&c_include, "includes"}}}},
}};

void run_rule(const RelationRule& rule, std::string_view text, const std::string& from,
              std::vector<EdgeRecord>& out) {
  rule.pattern->for_each(text, [&](const re::Match& m) {
    out.push_back({from, std::string(m.group(1)), std::string(rule.rel)});
    return !rule.first_only;
  });
}

// Extensions a mentioned file name may carry.
constexpr std::array<std::string_view, 23> kMentionExts = {
    "go", "py",  "ts", "tsx", "js",  "jsx", "swift", "rs",   "java", "scala", "kts", "cs",
    "rb", "php", "kt", "c",   "cpp", "h",   "hpp",   "md",   "json", "yaml",  "yml"};

bool is_mention_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '/';
}

// Length of the longest listed extension that starts at `at`, 0 for none.
std::size_t mention_ext_length(std::string_view text, std::size_t at) {
  std::size_t best = 0;
  const std::string_view rest = text.substr(at);
  for (std::string_view ext : kMentionExts) {
    if (ext.size() > best && rest.substr(0, ext.size()) == ext) best = ext.size();
  }
  return best;
}

// Path-like mentions such as docs/setup.md. A token is a run of name
// characters ending at a "." and a listed extension; tokens do not overlap,
// and a token starts at the first position from which such a run reaches its
// extension, which may lie inside the run where the previous token ended.
// Since "." is not a name character, every start inside one run reaches the
// same dot, so one pass over the text finds them all.
void add_path_mentions(std::string_view text, const std::string& from, std::vector<EdgeRecord>& out) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = pos;
    while (end < text.size() && is_mention_char(text[end])) ++end;
    if (end == pos) {
      ++pos;
      continue;
    }
    if (end < text.size() && text[end] == '.') {
      const std::size_t ext_len = mention_ext_length(text, end + 1);
      if (ext_len > 0) {
        const std::string_view token = text.substr(pos, end + 1 + ext_len - pos);
        if (token.find('/') != std::string_view::npos) out.push_back({from, std::string(token), "references"});
        pos = end + 1 + ext_len;
        continue;
      }
    }
    pos = end;
  }
}

}  // namespace

std::vector<EdgeRecord> parse_relations(std::string_view path, std::string_view text, std::string_view root) {
  std::vector<EdgeRecord> out;
  // The extension as written in the file name: Main.JAVA gets no Java rule.
  _parse_relations_into(rel(path, root), paths::suffix(path), text, out);
  return out;
}

void _parse_relations_into(const std::string& from, std::string_view ext, std::string_view text,
                           std::vector<EdgeRecord>& out) {
  for (const RelationRule& rule : kCommonRules) run_rule(rule, text, from, out);
  for (const ExtRules& entry : kExtRules) {
    bool applies = false;
    for (std::string_view e : entry.exts) applies = applies || (!e.empty() && e == ext);
    if (!applies) continue;
    for (const RelationRule& rule : entry.rules) {
      if (rule.pattern) run_rule(rule, text, from, out);
    }
    break;
  }
  add_path_mentions(text, from, out);
}

}  // namespace corvane::mapsmith
