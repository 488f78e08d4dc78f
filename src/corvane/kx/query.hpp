// Reading a natural-language query: its search terms, an HTTP route it may
// name, its intent, and whether it names a feature area of the product.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::kx {

// Distinct lower-case runs of ASCII letters, digits and "_", at least two
// long, stop words left out, in order of first occurrence.
std::vector<std::string> tokenize_query(std::string_view text);

struct Route {
  std::string method;               // "GET", "POST"... or empty
  std::vector<std::string> segments;  // lower-case, placeholders unwrapped
};
Route extract_route(std::string_view query);

// A fixed list of needles, and which of them occur in a text. A question may
// hold thousands of terms and every node of a large graph is searched for
// them, so a search walks the text once (an Aho-Corasick automaton) instead of
// once per needle; its cost grows with the text, not with the list. The
// automaton is a full transition table over the bytes the needles use while
// that table stays small, so each text byte costs one look-up.
class TermSet {
 public:
  // Which entries a count has found so far. A set is shared by the threads
  // that rank one graph, each with marks of its own.
  class Marks {
    friend class TermSet;
    std::vector<uint32_t> seen_;
    uint32_t stamp_ = 0;
  };

  // One count over a text handed over in pieces, as if they were joined.
  class Count {
   public:
    Count(const TermSet& set, Marks& marks);
    void feed(std::string_view bytes);
    // Feeds the lower-cased `text`. Only ASCII text is lower-cased here: a
    // false return means a byte that is not ASCII stopped the walk and the
    // count is spoilt (start a new one over the text as to_lower gives it).
    bool feed_lowered_ascii(std::string_view text);
    int64_t hits() const { return hits_; }

   private:
    template <bool kFold>
    bool walk(std::string_view text);
    const TermSet& set_;
    Marks& marks_;
    uint32_t state_ = 0;
    int64_t hits_;
  };

  TermSet() = default;
  explicit TermSet(const std::vector<std::string>& needles);
  // With a set of bits per needle, for tags_in.
  TermSet(const std::vector<std::string>& needles, const std::vector<uint32_t>& tags);

  bool empty() const { return listed_ == 0; }
  // How many entries of the list occur in `text` as byte substrings, each
  // entry counted once however often it occurs (a needle listed twice counts
  // twice).
  int64_t count_in(std::string_view text, Marks& marks) const;
  // count_in(to_lower(text)), without a lower-cased copy for ASCII text;
  // `buffer` takes the copy otherwise.
  int64_t count_in_lowered(std::string_view text, Marks& marks, std::string& buffer) const;
  // The bits of every needle that occurs in `text`, together.
  uint32_t tags_in(std::string_view text) const;

  // A list of at most 32 entries, none of them holding a space, gets a bit
  // for each entry. Which entries occur in texts joined by spaces is then
  // what occurs in each of them, put together: a text repeated from one
  // count to the next is walked once.
  bool has_entry_bits() const { return entry_bits_; }
  // With entry bits: the entries found in the lower-cased text, or nothing
  // when the text is not ASCII.
  std::optional<uint32_t> entries_in_lowered_ascii(std::string_view text) const;
  int64_t hits_of(uint32_t entries) const { return empty_weight_ + std::popcount(entries); }
  // Whether some needle holds byte `c`. When none does, what is found in a
  // text is what is found in its parts cut before any `c`.
  bool holds_byte(char c) const { return byte_class_[static_cast<unsigned char>(c)] != 0; }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  struct State {
    uint32_t first_edge = 0, edge_count = 0;
    uint32_t fail = 0;
    int64_t weight = 0;    // entries of the list that end here
  };
  uint32_t step(uint32_t state, unsigned char c) const;
  template <bool kFold>
  std::optional<uint32_t> walk_tags(std::string_view text) const;

  std::size_t listed_ = 0;
  bool entry_bits_ = false;
  int64_t empty_weight_ = 0;  // "" occurs in every text
  std::vector<State> states_;
  // Nearest state on the fail chain, the state itself included, that ends
  // needles: kept apart from the states for the walk's sake.
  std::vector<uint32_t> out_;
  std::vector<uint32_t> tags_;  // per state: the tags of needles that end there or along its fail chain
  std::vector<std::pair<unsigned char, uint32_t>> edges_;  // per state, sorted by byte
  std::array<uint32_t, 256> root_next_{};
  // Bytes no needle holds share class 0; every other byte has a class of its
  // own. The folded classes take upper-case ASCII letters as lower-case, and
  // bytes that are not ASCII as kStop.
  static constexpr uint16_t kStop = UINT16_MAX;
  std::array<uint16_t, 256> byte_class_{}, folded_class_{};
  uint32_t classes_ = 1;
  // When small enough, the full table: a row per state, the next state's row
  // offset for each class, then the state's out_ and tags_ entries. A walk
  // holds row offsets in place of state numbers.
  std::vector<uint32_t> dense_;
};

// Groups of fixed markers, and which groups have a marker in a text (as a
// byte substring), all found in one pass over the text.
class MarkerGroups {
 public:
  // At most 32 groups.
  explicit MarkerGroups(const std::vector<std::vector<std::string_view>>& groups);
  // Bit g for each group g found.
  uint32_t in(std::string_view text) const { return set_.tags_in(text); }
  bool holds_byte(char c) const { return set_.holds_byte(c); }

 private:
  TermSet set_;
};

// How many of the set's terms occur in the lower-cased text (each entry
// counted once).
int64_t score_terms(std::string_view text, const TermSet& terms);

// One of "debug", "explain", "test", "refactor", "feature", "edit", "general".
std::string classify_intent(std::string_view query);

// Whether the already lower-cased query names a feature area.
bool query_scoped_to_feature(std::string_view q);

}  // namespace corvane::kx
