// The text of a stored graph as its readers take it: where it lies (mapped
// from the file or owned), the rules it is read by, and its faults worded as
// users know them. Shared by the loader, the read-ahead and the building of
// one node or edge.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "corvane/common/json/json_depth.hpp"
#include "corvane/common/json/json_events.hpp"
#include "corvane/kx/graph.hpp"

namespace corvane::kx {

// A stored graph that does not read: what() says where and why.
struct ParseFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Deeper nesting than any graph holds; a hostile file cannot exhaust the stack.
constexpr int MAX_DEPTH = static_cast<int>(json::MAX_NESTING);

struct Graph::Source {
  std::string owned;
  const char* map = nullptr;
  std::size_t map_size = 0;
  std::string_view text;  // the document, after any byte-order mark

  Source() = default;
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  ~Source() {
    if (map) ::munmap(const_cast<char*>(map), map_size);
  }

  // Gives back the memory of the whole pages of the text in [from, to), read
  // and done with: a graph of a gigabyte is never resident at once. The
  // mapping stays; a page read again comes back from the file.
  void release(uint64_t from, uint64_t to) const {
    if (!map || to <= from) return;
    static const auto page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    const auto base = static_cast<uint64_t>(text.data() - map);
    const uint64_t first = (base + from + page - 1) / page * page;
    const uint64_t last = std::min<uint64_t>(base + to, map_size) / page * page;
    if (first < last) ::madvise(const_cast<char*>(map) + first, last - first, MADV_DONTNEED);
  }
};

// Stored graphs have always been read by these rules: a leading byte-order
// mark is cut off before reading (a second one is bad text), the whole text
// is checked as UTF-8 first, nothing may follow the graph, and a string that
// is stepped over has only the syntax of its escapes checked.
constexpr json::JsonRules kGraphRules{
    .skip_bom = false, .nul_ends_text = false, .check_utf8 = false, .check_skipped_surrogates = false};

inline bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

inline std::size_t skip_spaces(std::string_view text, std::size_t at) {
  while (at < text.size() && is_space(text[at])) ++at;
  return at;
}

// Where the UTF-8 check of a text is cut near `at`: on a character's first
// byte, so that no well-formed character is cut in two, and a cut one is bad
// in the part before. A run of more continuation bytes is bad anyway.
inline std::size_t utf8_cut(std::string_view text, std::size_t at) {
  for (int back = 0; back < 3 && at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
       ++back)
    --at;
  return at;
}

// An integer of the stored text as stored values were always built: signed
// up to 18 digits, unsigned beyond.
inline ordered_json stored_integer(uint64_t u) {
  constexpr uint64_t kSignedBelow = 1000000000000000000ULL;  // 19 digits
  return u < kSignedBelow ? ordered_json(static_cast<int64_t>(u)) : ordered_json(u);
}

inline std::string_view after_bom(std::string_view text) {
  return text.substr(0, 3) == "\xEF\xBB\xBF" ? text.substr(3) : text;
}

// The value of [begin, end) as the JSON library reads it. What it refuses is
// worded here, never in the library's own words, which name its internals:
// as the text's early end when the library ran out of it, else as `what` at
// `begin`, or without `what` as unexpected text where the library stopped.
ordered_json parse_span(std::string_view s, std::size_t begin, std::size_t end, const char* what = nullptr);

// The reader's fault `e` in the words users know: a value that is not a
// number or literal is handed, up to where one would end, to the JSON
// library, which tells a number out of range from bad text. `base` is where
// the text read begins in `s`; `whole` names what the text holds, for text
// found after it. Also the words of an option's JSON value that does not read.
std::string fault_message(std::string_view s, const json::JsonError& e, std::size_t base = 0,
                          std::string_view whole = "the graph");

}  // namespace corvane::kx
