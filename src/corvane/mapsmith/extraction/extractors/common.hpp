// What the table-driven extractors (Java family, C#, Ruby, PHP, C and C++)
// share: a pass is one pattern with what each of its matches yields, and one
// runner turns the matches of a pass into records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "corvane/common/regex.hpp"
#include "corvane/mapsmith/extraction/symbols.hpp"

namespace corvane::mapsmith::decl {
class CHeads;
}

namespace corvane::mapsmith::extract {

// The text a pass searches. When it is the file text with pieces cut out
// (block comments), `cuts` maps its offsets back: each entry is an offset in
// `text` where a piece was removed and the bytes removed up to and including
// that piece, in increasing order.
struct Searched {
  std::string_view text;
  std::vector<std::pair<std::size_t, std::size_t>> cuts = {};

  // Offset in the file text of the character at `offset` in `text`.
  std::size_t to_content(std::size_t offset) const;
};

// One pattern and what its matches yield.
struct Pass {
  const re::Regex& pattern;
  std::string_view sym_type;
  int name_group = 1;
  // Taken when `name_group` did not match or matched empty text.
  int fallback_group = 0;
  // 0: every record of the pass is exported. Otherwise a record is exported
  // when "public" occurs in this many code points of the searched text from
  // the match start.
  std::size_t public_window = 0;
  // Names the pass never records (and does not mark as seen).
  bool (*refuse)(std::string_view name) = nullptr;
  // Chooses the symbol type per match instead of `sym_type`.
  std::string_view (*type_of)(const re::Match& m) = nullptr;
  // Decides per match whether the record is exported, instead of
  // `public_window`.
  bool (*exported_of)(const re::Match& m) = nullptr;
  // For a pattern that begins with a repeated run (white space, modifier
  // words) and fails inside a long run only after reading all of it: the same
  // pattern behind a look-behind that refuses to start inside such a run. A
  // match that starts inside a run would also start at its beginning, so the
  // matches are the same, found without reading the run once per position.
  const re::Regex* at_run_start = nullptr;
  // For a pattern that never matches empty text: the first place at or after
  // `pos` where a match can start (npos: none left). The pattern is then tried
  // at such places alone, anchored; the matches are the same as a search finds
  // as long as no match can start at a place this skips.
  std::size_t (*next_start)(std::string_view text, std::size_t pos) = nullptr;
  // For a pass whose pattern is decl::c_func_names (name in group 1, no
  // `type_of` or `exported_of`): its matches found by decl::CHeads, the
  // finder the file summary runs the same pattern with.
  bool c_heads = false;
};

// Where a record ends: a fixed number of lines below its first line (clamped
// to the last line), or, with `span` 0, where its first brace block closes.
struct Extent {
  int64_t span = 0;
};

// The records of `passes`, run in order over `searched` with one set of
// recorded names, so the first pass to find a name wins. Each pass adds one
// record per accepted match, with confidence "high"; a limit error of its
// pattern ends that pass with the records found so far. Line numbers are
// those of `content`. `heads`, when given for the searched text, serves the
// `c_heads` passes.
std::vector<SymbolRecord> run_passes(std::string_view content, std::string_view file_path, const Searched& searched,
                                     std::span<const Pass> passes, Extent extent, decl::CHeads* heads = nullptr);

// The passes of the C and C++ extractor, in the order they run.
std::span<const Pass> c_cpp_passes();

// True when `needle` occurs in the `width` code points of `text` that begin
// at byte offset `start` (fewer where the text ends sooner).
bool window_contains(std::string_view text, std::size_t start, std::size_t width, std::string_view needle);

}  // namespace corvane::mapsmith::extract
