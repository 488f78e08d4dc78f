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

TermSet::TermSet(const std::vector<std::string>& needles) : listed_(needles.size()) {
  // The trie, children unsorted while it grows.
  std::vector<std::vector<std::pair<unsigned char, uint32_t>>> children(1);
  states_.emplace_back();
  for (const auto& needle : needles) {
    if (needle.empty()) {
      ++empty_weight_;
      continue;
    }
    uint32_t s = 0;
    for (const char ch : needle) {
      const auto c = static_cast<unsigned char>(ch);
      auto& kids = children[s];
      const auto it = std::find_if(kids.begin(), kids.end(), [c](const auto& e) { return e.first == c; });
      if (it != kids.end()) {
        s = it->second;
        continue;
      }
      const auto next = static_cast<uint32_t>(states_.size());
      kids.emplace_back(c, next);
      states_.emplace_back();
      children.emplace_back();
      s = next;
    }
    ++states_[s].weight;
  }
  for (uint32_t s = 0; s < states_.size(); ++s) {
    auto& kids = children[s];
    std::sort(kids.begin(), kids.end());
    states_[s].first_edge = static_cast<uint32_t>(edges_.size());
    states_[s].edge_count = static_cast<uint32_t>(kids.size());
    edges_.insert(edges_.end(), kids.begin(), kids.end());
  }
  root_next_.fill(0);
  for (const auto& [c, t] : children[0]) root_next_[c] = t;

  // Fail links breadth first, so a state's fail target is settled before its children's.
  out_.assign(states_.size(), kNone);
  std::vector<uint32_t> queue;
  queue.reserve(states_.size());
  for (const auto& [c, t] : children[0]) queue.push_back(t);
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const uint32_t s = queue[head];
    const State& st = states_[s];
    out_[s] = st.weight > 0 ? s : out_[st.fail];
    for (const auto& [c, t] : children[s]) {
      states_[t].fail = step(st.fail, c);
      queue.push_back(t);
    }
  }

  // The full table, row by row in the same breadth-first order: a missing
  // child takes the fail state's entry, settled before.
  std::array<unsigned char, 257> class_byte{};
  for (const auto& [c, t] : edges_) {
    if (byte_class_[c] != 0) continue;
    byte_class_[c] = static_cast<uint16_t>(classes_);
    class_byte[classes_++] = c;
  }
  constexpr std::size_t kDenseLimit = std::size_t{1} << 22;  // entries: 16 MB
  if (states_.size() * classes_ > kDenseLimit) return;
  dense_.assign(states_.size() * classes_, 0);
  for (uint32_t k = 1; k < classes_; ++k) dense_[k] = root_next_[class_byte[k]];
  for (const uint32_t s : queue) {
    uint32_t* row = &dense_[std::size_t{s} * classes_];
    const uint32_t* fail_row = &dense_[std::size_t{states_[s].fail} * classes_];
    std::copy(fail_row, fail_row + classes_, row);
    for (const auto& [c, t] : children[s]) row[byte_class_[c]] = t;
  }
}

uint32_t TermSet::step(uint32_t s, unsigned char c) const {
  while (s != 0) {
    const State& st = states_[s];
    const auto first = edges_.begin() + st.first_edge;
    const auto last = first + st.edge_count;
    const auto it = std::lower_bound(first, last, c, [](const auto& e, unsigned char b) { return e.first < b; });
    if (it != last && it->first == c) return it->second;
    s = st.fail;
  }
  return root_next_[c];
}

TermSet::Count::Count(const TermSet& set, Marks& marks) : set_(set), marks_(marks), hits_(set.empty_weight_) {
  if (set_.states_.size() <= 1) return;
  if (marks_.seen_.size() != set_.states_.size()) {
    marks_.seen_.assign(set_.states_.size(), 0);
    marks_.stamp_ = 0;
  }
  if (++marks_.stamp_ == 0) {
    std::fill(marks_.seen_.begin(), marks_.seen_.end(), 0);
    marks_.stamp_ = 1;
  }
}

template <bool kFold>
bool TermSet::Count::walk(std::string_view text) {
  if (set_.states_.size() <= 1) return true;  // only "" listed: nothing to walk for
  const uint32_t stamp = marks_.stamp_;
  uint32_t* seen = marks_.seen_.data();
  const uint32_t* out = set_.out_.data();
  const State* states = set_.states_.data();
  uint32_t s = state_;
  for (const char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if constexpr (kFold) {
      if (c >= 0x80) return false;
      if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    }
    s = set_.next(s, c);
    // A needle marked before had every needle that ends inside it marked
    // with it, so the walk down the chain stops at the first marked one.
    for (uint32_t o = out[s]; o != kNone && seen[o] != stamp; o = out[states[o].fail]) {
      seen[o] = stamp;
      hits_ += states[o].weight;
    }
  }
  state_ = s;
  return true;
}

void TermSet::Count::feed(std::string_view bytes) { walk<false>(bytes); }

bool TermSet::Count::feed_lowered_ascii(std::string_view text) { return walk<true>(text); }

int64_t TermSet::count_in(std::string_view text, Marks& marks) const {
  Count count(*this, marks);
  count.feed(text);
  return count.hits();
}

int64_t TermSet::count_in(std::string_view text) const {
  Marks marks;
  return count_in(text, marks);
}

int64_t TermSet::count_in_lowered(std::string_view text, Marks& marks, std::string& buffer) const {
  {
    Count count(*this, marks);
    if (count.feed_lowered_ascii(text)) return count.hits();
  }
  return count_in(text::to_lower_into(text, buffer), marks);
}

int64_t score_terms(std::string_view text, const TermSet& terms) {
  if (terms.empty()) return 0;
  TermSet::Marks marks;
  std::string buffer;
  return terms.count_in_lowered(text, marks, buffer);
}

int64_t score_text(std::string_view text, const std::vector<std::string>& terms) {
  return score_terms(text, TermSet(terms));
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
