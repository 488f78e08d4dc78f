#include "corvane/mapsmith_ast/keywords.hpp"

#include "corvane/common/regex.hpp"
#include "corvane/common/text.hpp"
#include "corvane/mapsmith/keywords.hpp"

namespace corvane::mapsmith_ast {

namespace {

using re::Regex;

constexpr std::size_t kMaxKeywords = 80;

// A route registration on an app, router or mux object: the method word and
// the path it serves. No word boundary before the receiver, so order.get('/x')
// counts as well.
const Regex route_pat(
    R"re((?:app|router|r|mux|api)\s*[.\@]\s*(get|post|put|delete|patch|handle|handlefunc)\s*\(\s*['"/]([^'")\s]+))re",
    re::I);
const Regex path_param_marks(R"re([{}:<>])re");

const Regex ts_exported(
    R"re(export\s+(?:default\s+)?(?:async\s+)?(?:function|class|const|type|interface|enum)\s+([A-Za-z_]\w*))re");
const Regex ts_export_list(R"re(export\s*\{([^}]+)\})re");
const Regex export_list_separator(R"re([,\s]+)re");

const Regex py_definition(R"re(^(?:async\s+)?def\s+([A-Za-z_]\w*)|^class\s+([A-Za-z_]\w*))re", re::M);

const Regex go_function(R"re(^func\s+(?:\([^)]+\)\s+)?([A-Za-z_]\w*)\s*\()re", re::M);
const Regex go_type(R"re(^type\s+([A-Za-z_]\w*)\s+(?:struct|interface))re", re::M);

void add_route_words(std::string_view content, mapsmith::KeywordTokens& tokens) {
  route_pat.for_each(content, [&](const re::Match& m) {
    tokens.add(m.group(1));
    const std::string_view path = text::strip_chars(m.group(2), "/");
    for (std::string_view piece : text::split(path, "/")) {
      const std::string cleaned = path_param_marks.sub(piece, "");
      if (!cleaned.empty()) tokens.add(cleaned);
    }
    return true;
  });
}

void add_names(const Regex& pattern, std::string_view content, mapsmith::KeywordTokens& tokens) {
  pattern.for_each(content, [&](const re::Match& m) {
    tokens.add_name(m.group(1));
    return true;
  });
}

}  // namespace

std::vector<std::string> extract_keywords(std::string_view content, std::string_view ext) {
  mapsmith::KeywordTokens tokens;
  add_route_words(content, tokens);
  if (ext == ".ts" || ext == ".tsx" || ext == ".js" || ext == ".jsx") {
    add_names(ts_exported, content, tokens);
    ts_export_list.for_each(content, [&](const re::Match& m) {
      for (std::string_view piece : export_list_separator.split(m.group(1))) {
        piece = text::strip(piece);
        if (!piece.empty()) tokens.add_name(piece);
      }
      return true;
    });
  } else if (ext == ".py") {
    py_definition.for_each(content, [&](const re::Match& m) {
      const std::string_view name = m.matched(1) ? m.group(1) : m.group(2);
      if (name.empty() || name.starts_with('_')) return true;
      tokens.add_name(name);
      for (std::string_view piece : text::split(name, "_")) tokens.add(piece);
      return true;
    });
  } else if (ext == ".go") {
    add_names(go_function, content, tokens);
    add_names(go_type, content, tokens);
  }
  return tokens.take(kMaxKeywords);
}

}  // namespace corvane::mapsmith_ast
