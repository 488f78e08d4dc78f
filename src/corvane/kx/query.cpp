#include "corvane/kx/query.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "corvane/common/regex.hpp"
#include "corvane/common/text.hpp"

namespace corvane::kx {

namespace {

constexpr std::array<std::string_view, 33> STOP_WORDS = {
    "a",    "an",   "the",  "to",     "for",  "with",   "from",   "and",   "or",
    "of",   "on",   "in",   "by",     "you",  "your",   "can",    "could", "should",
    "would", "will", "want", "need",  "please", "fix",  "update", "make",  "show",
    "differently", "different", "change", "do", "it", "api"};

struct IntentWords {
  std::string_view intent;
  std::vector<std::string_view> words;
};

const std::vector<IntentWords>& intent_table() {
  static const std::vector<IntentWords> table = {
      {"explain", {"why", "explain", "architecture", "dependency", "how does"}},
      {"debug", {"error", "bug", "crash", "failing", "fail", "broken", "stack trace", "500", "404", "returning",
                 "throws", "exception"}},
      {"test", {"test", "unit test", "integration test", "coverage"}},
      {"refactor", {"refactor", "cleanup", "simplify", "restructure", "optimize"}},
      {"feature", {"add", "create", "implement", "build", "support"}},
      {"edit", {"fix", "update", "change", "edit", "modify", "patch"}},
  };
  return table;
}

constexpr std::array<std::string_view, 8> FEATURE_AREAS = {"portal", "checkout", "invoice",    "payment",
                                                           "order",  "restaurant", "customer", "admin"};

bool is_term_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

std::vector<std::string> tokenize_query(std::string_view text) {
  const std::string lowered = text::to_lower(text);
  std::vector<std::string> terms;
  std::unordered_set<std::string_view> taken;
  std::size_t i = 0;
  while (i < lowered.size()) {
    if (!is_term_char(lowered[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < lowered.size() && is_term_char(lowered[i])) ++i;
    const std::string_view run(lowered.data() + start, i - start);
    if (run.size() < 2) continue;
    if (std::find(STOP_WORDS.begin(), STOP_WORDS.end(), run) != STOP_WORDS.end()) continue;
    if (taken.count(run)) continue;
    taken.insert(run);  // views into `lowered`, which outlives the set
    terms.emplace_back(run);
  }
  return terms;
}

Route extract_route(std::string_view query) {
  static const re::Regex segment_pattern(R"(\b(GET|POST|PUT|DELETE|PATCH)\s+(/[\w/\-{}:]+))", re::I);
  Route route;
  const auto m = segment_pattern.search(query);
  if (!m) return route;
  route.method = text::to_upper(m->group(1));
  const std::string_view path = text::strip_chars(m->group(2), "/");
  if (path.empty()) return route;
  for (const std::string_view piece : text::split(path, "/")) {
    std::string cleaned;
    for (const char c : piece)
      if (c != '{' && c != '}' && c != ':' && c != '<' && c != '>') cleaned += c;
    if (cleaned.empty()) continue;
    std::string lowered = text::to_lower(cleaned);
    if (lowered == "api") continue;
    route.segments.push_back(std::move(lowered));
  }
  return route;
}

int64_t count_terms_in_lowered(std::string_view lowered, const std::vector<std::string>& terms) {
  int64_t hits = 0;
  for (const auto& t : terms)
    if (lowered.find(t) != std::string_view::npos) ++hits;
  return hits;
}

int64_t score_text(std::string_view text, const std::vector<std::string>& terms) {
  if (terms.empty()) return 0;
  return count_terms_in_lowered(text::to_lower(text), terms);
}

std::string classify_intent(std::string_view query) {
  static const re::Regex route_pattern(R"(\b(GET|POST|PUT|DELETE|PATCH)\s+/\S+)", re::I);
  if (route_pattern.test(query)) return "debug";
  const std::string q = text::to_lower(query);
  for (const auto& row : intent_table())
    for (const auto w : row.words)
      if (q.find(w) != std::string::npos) return std::string(row.intent);
  return "general";
}

bool query_scoped_to_feature(std::string_view q) {
  return std::any_of(FEATURE_AREAS.begin(), FEATURE_AREAS.end(),
                     [&](std::string_view w) { return q.find(w) != std::string_view::npos; });
}

}  // namespace corvane::kx
