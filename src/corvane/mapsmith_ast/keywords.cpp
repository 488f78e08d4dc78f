/*
 * Gathers keywords by running declaration patterns over the raw text, with no syntax tree
 * involved. Route words go in first, then the names of the one language branch that the extension
 * selects. That order matters because `take` caps the list and keeps the earliest, so route words
 * survive in a file with many declarations.
 */
#include "corvane/mapsmith_ast/keywords.hpp"

#include "corvane/common/regex.hpp"
#include "corvane/common/text/text.hpp"
#include "corvane/mapsmith/extraction/decl_patterns.hpp"
#include "corvane/mapsmith/extraction/keywords.hpp"
#include "corvane/mapsmith/extraction/languages.hpp"
#include "corvane/mapsmith/scan_limits.hpp"

namespace corvane::mapsmith_ast {

namespace {

using re::Regex;
namespace decl = mapsmith::decl;


// The optional group skips a method's receiver: `func (s *Server) Run(` yields "Run".
const Regex go_function(R"re(^func\s+(?:\([^)]+\)\s+)?([A-Za-z_]\w*)\s*\()re", re::M);
// Other type declarations, such as `type ID int`, do not match.
const Regex go_type(R"re(^type\s+([A-Za-z_]\w*)\s+(?:struct|interface))re", re::M);

void add_names(const Regex& pattern, std::string_view content, mapsmith::KeywordTokens& tokens) {
  pattern.for_each(content, [&](const re::Match& m) {
    tokens.add_name(m.group(1));
    return true;
  });
}

}  // namespace

std::vector<std::string> extract_keywords(std::string_view content, std::string_view ext) {
  mapsmith::KeywordTokens tokens;
  // No word boundary before the receiver, so order.get('/x') counts as well.
  decl::route_pat.for_each(content, [&](const re::Match& m) { return mapsmith::add_route_words(tokens, m); });
  const mapsmith::Grammar grammar = mapsmith::grammar_of(ext);
  if (mapsmith::is_ts_family(ext)) {
    add_names(decl::ts_export_decl, content, tokens);
    decl::ts_export_list.for_each(content, [&](const re::Match& m) {
      for (std::string_view piece : decl::export_list_separator.split(m.group(1))) {
        piece = text::strip(piece);
        // A trailing comma in the export list leaves an empty piece, which must not become a name.
        if (!piece.empty()) tokens.add_name(piece);
      }
      return true;
    });
  } else if (grammar == mapsmith::Grammar::Python) {
    decl::py_def_or_class.for_each(content, [&](const re::Match& m) {
      // The name sits in whichever of the two groups took part in the match.
      const std::string_view name = m.matched(1) ? m.group(1) : m.group(2);
      if (name.empty() || name.starts_with('_')) return true;
      tokens.add_name(name);
      // "load_user" is offered whole, then as "load" and "user".
      for (std::string_view piece : text::split(name, "_")) tokens.add(piece);
      return true;
    });
  } else if (grammar == mapsmith::Grammar::Go) {
    add_names(go_function, content, tokens);
    add_names(go_type, content, tokens);
  }
  return tokens.take(mapsmith::MAX_FILE_KEYWORDS);
}

}  // namespace corvane::mapsmith_ast
