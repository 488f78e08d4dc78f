/*
 * Reads a free-text query for its search terms, HTTP route and intent, and finds many terms in a
 * text with one walk over it. The walk runs on an Aho-Corasick automaton that the TermSet
 * constructor builds: a trie of the needles, then fail links, then a full transition table if that
 * stays small enough. What changes during a counting walk lies in Count and in the caller's Marks,
 * which can be reused from text to text. Needles match as substrings, byte for byte, so they must
 * be lower-case where the text is lowered.
 */
#include "corvane/kx/query.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <unordered_set>

#include "corvane/common/regex.hpp"
#include "corvane/common/text/text.hpp"

namespace corvane::kx {

namespace {

// Compared with whole lower-cased runs in tokenize_query. classify_intent reads the query itself,
// so "fix" or "update" can still decide the intent though neither becomes a term.
constexpr std::array<std::string_view, 33> STOP_WORDS = {
    "a",    "an",   "the",  "to",     "for",  "with",   "from",   "and",   "or",
    "of",   "on",   "in",   "by",     "you",  "your",   "can",    "could", "should",
    "would", "will", "want", "need",  "please", "fix",  "update", "make",  "show",
    "differently", "different", "change", "do", "it", "api"};

struct IntentWords {
  std::string_view intent;
  std::vector<std::string_view> words;
};

// The order of the rows is their priority: "add coverage" has words of both "test" and "feature",
// and is "test" because that row comes first.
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

// ASCII only: every byte of a multi-byte character ends a run, so "café" gives the term "caf".
bool is_term_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

// Terms keep the order in which they first appear: "Fix user_id in user-id, USER_ID" gives
// user_id, user, id.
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

// "get /api/Orders/{orderId}/items?x=1" gives the method GET and the segments orders, orderid,
// items: the match stops at "?", braces are dropped and "api" is left out. Without a match the
// route stays as default-made.
Route extract_route(std::string_view query) {
  static const re::Regex segment_pattern(R"(\b(GET|POST|PUT|DELETE|PATCH)\s+(/[\w/\-{}:]+))", re::I);
  Route route;
  const auto m = segment_pattern.search(query);
  if (!m) return route;
  route.method = text::to_upper(m->group(1));
  const std::string_view path = text::strip_chars(m->group(2), "/");
  // A path of slashes alone still leaves the method set, with no segments.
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

namespace {

// A bit for each entry when the list allows it (see has_entry_bits), else none.
std::vector<uint32_t> entry_bits(const std::vector<std::string>& needles) {
  std::vector<uint32_t> bits;
  uint32_t bit = 1;
  for (const auto& needle : needles) {
    if (needle.find(' ') != std::string::npos) return {};
    if (needle.empty()) {
      // Holds the entry's place, since the constructor pairs tags with needles by index.
      bits.push_back(0);
      continue;
    }
    // The 32nd shift pushed the bit out: a 33rd non-empty entry leaves the whole list without
    // bits.
    if (bit == 0) return {};
    bits.push_back(bit);
    bit <<= 1;
  }
  return bits;
}

}  // namespace

TermSet::TermSet(const std::vector<std::string>& needles) : TermSet(needles, entry_bits(needles)) {
  // tags_ is filled only when tags were handed over, so it tells whether the list got its bits.
  entry_bits_ = !tags_.empty();
}

// Each stage rests on the one before: the fail links need the sorted edges, and the table needs
// the fail links and the queue's order.
TermSet::TermSet(const std::vector<std::string>& needles, const std::vector<uint32_t>& tags) : listed_(needles.size()) {
  std::vector<uint32_t> own_tags(1, 0);
  // The trie, children unsorted while it grows.
  std::vector<std::vector<std::pair<unsigned char, uint32_t>>> children(1);
  states_.emplace_back();
  for (std::size_t j = 0; j < needles.size(); ++j) {
    const std::string& needle = needles[j];
    if (needle.empty()) {
      // An empty needle occurs in every text; it is counted apart and its tag, if any, is not
      // kept.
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
      own_tags.push_back(0);
      s = next;
    }
    // A needle listed twice ends in the same state, which then weighs 2 and carries the tags of
    // both.
    ++states_[s].weight;
    if (j < tags.size()) own_tags[s] |= tags[j];
  }
  for (uint32_t s = 0; s < states_.size(); ++s) {
    auto& kids = children[s];
    // step finds an edge by binary search, so each state's edges must lie sorted and side by side
    // before the first fail link is computed.
    std::sort(kids.begin(), kids.end());
    states_[s].first_edge = static_cast<uint32_t>(edges_.size());
    states_[s].edge_count = static_cast<uint32_t>(kids.size());
    edges_.insert(edges_.end(), kids.begin(), kids.end());
  }
  root_next_.fill(0);
  for (const auto& [c, t] : children[0]) root_next_[c] = t;

  // Fail links breadth first, so a state's fail target is settled before its children's.
  out_.assign(states_.size(), kNone);
  if (!tags.empty()) tags_ = own_tags;
  std::vector<uint32_t> queue;
  queue.reserve(states_.size());
  // First-level states are queued without computing a fail link: step(0, c) would return the state
  // itself, and its chain would never end.
  for (const auto& [c, t] : children[0]) queue.push_back(t);
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const uint32_t s = queue[head];
    const State& st = states_[s];
    // out_ is the nearest state on the fail chain, this one included, where a needle ends. With
    // "he" and "shed", the state for "she" ends none but fails to "he", so its out_ is "he".
    out_[s] = st.weight > 0 ? s : out_[st.fail];
    // Gathers the tags of every needle that ends here, so walk_tags need not follow the chain.
    if (!tags_.empty()) tags_[s] |= tags_[st.fail];
    for (const auto& [c, t] : children[s]) {
      states_[t].fail = step(st.fail, c);
      queue.push_back(t);
    }
  }

  // The full table, row by row in the same breadth-first order: a missing
  // child takes the fail state's entry, settled before.
  std::array<unsigned char, 257> class_byte{};
  // Bytes found in no needle share class 0, whose column stays 0 and leads back to the root. Rows
  // are thus as wide as the needles' own alphabet.
  for (const auto& [c, t] : edges_) {
    if (byte_class_[c] != 0) continue;
    byte_class_[c] = static_cast<uint16_t>(classes_);
    class_byte[classes_++] = c;
  }
  for (unsigned b = 0; b < 256; ++b)
    folded_class_[b] = b >= 0x80 ? kStop : byte_class_[b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b];
  // Two more columns hold out_ and the tags. The transitions are row offsets, s * width, so a step
  // is one addition and one load. With 41 classes the width is 43, and up to 97541 states fit the
  // limit below.
  const std::size_t width = classes_ + 2;
  constexpr std::size_t kDenseLimit = std::size_t{1} << 22;  // entries: 16 MB
  // dense_ stays empty then, and the walks go through step, with the same results.
  if (states_.size() * width > kDenseLimit) return;
  dense_.assign(states_.size() * width, 0);
  const auto row_of = [&](uint32_t s) { return static_cast<uint32_t>(s * width); };
  for (uint32_t k = 1; k < classes_; ++k) dense_[k] = row_of(root_next_[class_byte[k]]);
  for (const uint32_t s : queue) {
    uint32_t* row = &dense_[row_of(s)];
    const uint32_t* fail_row = &dense_[row_of(states_[s].fail)];
    std::copy(fail_row, fail_row + classes_, row);
    for (const auto& [c, t] : children[s]) row[byte_class_[c]] = row_of(t);
  }
  for (uint32_t s = 0; s < states_.size(); ++s) {
    dense_[row_of(s) + classes_] = out_[s];
    dense_[row_of(s) + classes_ + 1] = tags_.empty() ? 0 : tags_[s];
  }
}

// Follows fail links until a state has an edge for `c`. Each link leads to a shorter prefix, so
// the loop reaches the root at the latest, where root_next_ gives 0 for a byte that begins no
// needle.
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

// A new stamp makes all earlier marks stale without clearing them; they are cleared only when the
// stamp wraps to 0 or the number of states differs. One Marks serves one Count at a time, since
// walk reads the stamp afresh.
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

// Carries the state over from one call to the next, so a needle may straddle two pieces of text.
// With kFold it gives up at the first byte from 0x80 up; the hits counted by then are partial and
// must be discarded.
template <bool kFold>
bool TermSet::Count::walk(std::string_view text) {
  const TermSet& set = set_;
  if (set.states_.size() <= 1) return true;  // only "" listed: nothing to walk for
  const uint32_t stamp = marks_.stamp_;
  uint32_t* seen = marks_.seen_.data();
  // A needle marked before had every needle that ends inside it marked
  // with it, so the walk down the chain stops at the first marked one.
  const auto mark = [&](uint32_t o) {
    // With "he", "she" and "hers", the text "ushers" marks "she" and, through its fail link, "he"
    // at the "e", then "hers" at the last "s": 3 hits. A needle met again adds nothing.
    for (; o != kNone && seen[o] != stamp; o = set.out_[set.states_[o].fail]) {
      seen[o] = stamp;
      hits_ += set.states_[o].weight;
    }
  };
  // A row offset when dense_ is filled, else a state number; the root is 0 in both.
  uint32_t s = state_;
  if (!set.dense_.empty()) {
    const uint32_t* dense = set.dense_.data();
    const uint16_t* classes = kFold ? set.folded_class_.data() : set.byte_class_.data();
    const uint32_t out_column = set.classes_;
    for (const char ch : text) {
      const uint16_t k = classes[static_cast<unsigned char>(ch)];
      if (kFold && k == kStop) return false;
      s = dense[s + k];
      if (dense[s + out_column] != kNone) mark(dense[s + out_column]);
    }
  } else {
    for (const char ch : text) {
      auto c = static_cast<unsigned char>(ch);
      if constexpr (kFold) {
        if (c >= 0x80) return false;
        if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
      }
      s = set.step(s, c);
      mark(set.out_[s]);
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

int64_t TermSet::count_in_lowered(std::string_view text, Marks& marks, std::string& buffer) const {
  {
    // The first try costs no copy. If it fails, its Count is dropped, and the one made by count_in
    // takes a new stamp, so the partial marks do not count.
    Count count(*this, marks);
    if (count.feed_lowered_ascii(text)) return count.hits();
  }
  return count_in(text::to_lower_into(text, buffer), marks);
}

// Starts at the root on each call and needs no Marks, because setting a bit twice changes nothing.
template <bool kFold>
std::optional<uint32_t> TermSet::walk_tags(std::string_view text) const {
  uint32_t found = 0;
  uint32_t s = 0;
  if (!dense_.empty()) {
    const uint16_t* classes = kFold ? folded_class_.data() : byte_class_.data();
    const uint32_t tags_column = classes_ + 1;
    for (const char c : text) {
      const uint16_t k = classes[static_cast<unsigned char>(c)];
      if (kFold && k == kStop) return std::nullopt;
      s = dense_[s + k];
      found |= dense_[s + tags_column];
    }
    return found;
  }
  for (const char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if constexpr (kFold) {
      if (c >= 0x80) return std::nullopt;
      if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    }
    s = step(s, c);
    found |= tags_[s];
  }
  return found;
}

// Without folding the walk never gives up, so the result can be dereferenced unchecked.
uint32_t TermSet::tags_in(std::string_view text) const { return tags_.empty() ? 0 : *walk_tags<false>(text); }

// Empty when the text has a byte from 0x80 up: the caller must then lower the text itself. Needs a
// set that has entry bits.
std::optional<uint32_t> TermSet::entries_in_lowered_ascii(std::string_view text) const {
  return walk_tags<true>(text);
}

namespace {

TermSet marker_set(const std::vector<std::vector<std::string_view>>& groups) {
  // One bit per group in 32 bits; the shift after a 32nd group yields 0, which is no longer used.
  if (groups.size() > 32) throw std::logic_error("more than 32 groups of markers");
  std::vector<std::string> needles;
  std::vector<uint32_t> tags;
  uint32_t bit = 1;
  for (const auto& group : groups) {
    for (const std::string_view marker : group) {
      needles.emplace_back(marker);
      tags.push_back(bit);
    }
    bit <<= 1;
  }
  return TermSet(needles, tags);
}

}  // namespace

MarkerGroups::MarkerGroups(const std::vector<std::vector<std::string_view>>& groups)
    : set_(marker_set(groups)) {}

// Counts how many listed terms occur, not how often: "port" scores 1 in "import port". Marks and
// buffer are made anew per call; count_in_lowered lets a loop over many texts keep them.
int64_t score_terms(std::string_view text, const TermSet& terms) {
  if (terms.empty()) return 0;
  TermSet::Marks marks;
  std::string buffer;
  return terms.count_in_lowered(text, marks, buffer);
}

std::string classify_intent(std::string_view query) {
  static const re::Regex route_pattern(R"(\b(GET|POST|PUT|DELETE|PATCH)\s+/\S+)", re::I);
  // Tested before the words, so "add GET /orders" is "debug", not "feature".
  if (route_pattern.test(query)) return "debug";
  const std::string q = text::to_lower(query);
  for (const auto& row : intent_table())
    for (const auto w : row.words)
      if (q.find(w) != std::string::npos) return std::string(row.intent);
  return "general";
}

// Compares case as it stands, so `q` must already be lower-case; "orders" matches through "order".
bool query_scoped_to_feature(std::string_view q) {
  return std::any_of(FEATURE_AREAS.begin(), FEATURE_AREAS.end(),
                     [&](std::string_view w) { return q.find(w) != std::string_view::npos; });
}

}  // namespace corvane::kx
