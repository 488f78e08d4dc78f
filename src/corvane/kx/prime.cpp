/*
 * Builds the Markdown context as one string. prime_query settles which query is shown; prime_text
 * then lays out the fixed rules, that query, the retrieved files and relations and the recorded
 * actions, in that order. Nothing here limits the lists: the number in each heading is the size of
 * what the caller passed.
 */
#include "corvane/kx/prime.hpp"

#include <cstdlib>

#include "corvane/common/text/splitlines.hpp"
#include "corvane/common/text/text.hpp"
#include "corvane/kx/values.hpp"

namespace corvane::kx {

std::string prime_query(const std::string& given) {
  // A query given but empty counts as not given and goes on to KX_QUERY.
  if (!given.empty()) return given;
  if (const char* env = std::getenv("KX_QUERY")) return env;
  return "General codebase maintenance task";
}

// Characters are decoded only to recognise boundaries; the rest is copied as its original bytes.
// "a\r\nb\n\nc" becomes "a b  c".
std::string on_one_line(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t at = i;
    const char32_t cp = text::next_cp(s, i);
    if (!text::is_line_boundary(cp)) {
      out.append(s, at, i - at);
      continue;
    }
    out += ' ';
    if (cp == U'\r' && i < s.size() && s[i] == '\n') ++i;
  }
  return out;
}

// Brings its own line feed, so prime_text appends it as it is.
std::string relation_line(const nlohmann::ordered_json& edge) {
  return "- " + text_or(edge, "from", "None") + " --" + text_or(edge, "rel", "None") + "--> " +
         text_or(edge, "to", "None") + "\n";
}

std::string prime_text(const std::string& query, const RetrieveResult& result,
                       const std::vector<nlohmann::ordered_json>& actions) {
  std::string out =
      "# Meshlore Active\n"
      "\n"
      "## Rules\n"
      "- Prefer focused context over full transcript dumps.\n"
      "- Use graph-backed files/edges for impact analysis.\n"
      "- Preserve existing behavior unless request says otherwise.\n"
      "\n"
      "## Current Focus\n";
  out += "- Query: " + query + "\n\n";
  out += "## Relevant Files (Top " + std::to_string(result.files.size()) + ")\n";
  for (const auto& f : result.files) out += "- " + text_or(f, "id", "None") + "\n";
  out += "\n## Relevant Relations (Top " + std::to_string(result.edges.size()) + ")\n";
  for (const auto& e : result.edges) out += relation_line(e);
  out += "\n## Action Trail (Recent " + std::to_string(actions.size()) + ")\n";
  // The lists above have no such line: when empty, they show a heading with 0 and nothing under
  // it.
  if (actions.empty()) out += "- (no actions recorded yet)\n";
  // A stored kind or summary may hold line breaks; shown as they are they
  // could open new headings inside the assistant's context.
  for (const auto& a : actions)
    out += "- [" + on_one_line(text_or(a, "kind", "unknown")) + "] " + on_one_line(text_or(a, "summary", "")) + "\n";
  return out;
}

}  // namespace corvane::kx
