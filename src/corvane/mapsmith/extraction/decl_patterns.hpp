// Patterns the file keywords and the file summary run over a file's text,
// and the machinery that tries them only where they can match.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "corvane/common/regex.hpp"

namespace corvane::mapsmith::decl {

// Unindented Python "def" (async too) in group 1, or "class" in group 2.
extern const re::Regex py_def_or_class;
// Ruby "def", "class" or "module" at a line start, in groups 1 to 3.
extern const re::Regex rb_def_class_module;
// The last dotted part of a XAML x:Class value.
extern const re::Regex xaml_class_last_part;
// A XAML x:Name value.
extern const re::Regex xaml_name;
// A C-family type or namespace declared at a line start.
extern const re::Regex c_type_decl;
// A C-family function head: its name, then "(" and no ";" before the line
// ends; and the same head followed by "{" before any ";".
extern const re::Regex c_func_head;
extern const re::Regex c_func_names;
// A route registered on a router object: the method word and the path; and
// an address handed to an HTTP client. Each is written beside the shape its
// pivot walk reads (see PivotShape, below).
extern const re::Regex& route_pat;
extern const re::Regex& http_call;

// TypeScript and JavaScript exports: a declared name in group 1; the inside
// of an export list in group 1, and what separates the names in it.
extern const re::Regex ts_export_decl;
extern const re::Regex ts_export_list;
extern const re::Regex export_list_separator;
// A TypeScript or JavaScript function (group 1) or class (group 2),
// exported or not.
extern const re::Regex ts_function_or_class;
// The extension at the end of a path; only the last "." can open a match,
// since "\w" never takes a ".".
extern const re::Regex trailing_ext;

// The first group that took part in the match: alternatives capture in
// separate groups and exactly one of them matched.
std::string_view participating_group(const re::Match& m);

// Words a C-family function-head pattern can end in without naming a function.
bool is_c_control_word(std::string_view name);

namespace detail {

// What an attempt at a proposed start tells the search loop, when it is not
// the end of the match it handed on.
inline constexpr std::size_t kMiss = std::string_view::npos;     // no match starts there
inline constexpr std::size_t kStop = std::string_view::npos - 1;  // a limit error, or the caller has seen enough

// The search loop of every proposer: `attempt(start)` tries the offset just
// proposed and returns the end of the match it found there, kMiss or kStop.
template <typename NextStart, typename Attempt>
void each_proposed(std::string_view content, NextStart&& next_start, Attempt&& attempt) {
  std::size_t pos = 0;
  while (pos <= content.size()) {
    const std::size_t start = next_start(content, pos);
    if (start == std::string_view::npos) return;
    const std::size_t end = attempt(start);
    if (end == kStop) return;
    pos = end == kMiss ? start + 1 : end;
  }
}

// One anchored attempt of `pattern` at `start`, its match handed to `fn`;
// `budget` is the pass's.
template <typename Fn>
std::size_t attempt_pattern(const re::Regex& pattern, std::string_view content, std::size_t start, re::Match& m,
                            bool subject_checked, re::Budget& budget, Fn& fn) {
  const re::Status st = pattern.exec(content, start, m, /*anchored=*/true, false, subject_checked, &budget);
  if (st == re::Status::Limit) return kStop;
  if (st == re::Status::NoMatch) return kMiss;
  return fn(m) ? m.end() : kStop;
}

}  // namespace detail

// Every match of `pattern`, the same ones in the same order as
// Regex::for_each finds them, with the pattern tried only at the starts
// `next_start(content, pos)` proposes: the first offset at or after `pos`
// where a match may start, or npos. A proposer may pass over an offset only
// when no match can start there, and must propose character boundaries; the
// pattern must never match empty text. A search tries every offset from `pos`
// on and takes the first that matches, so trying the proposed ones in order
// finds the same match. `fn` returns false to stop. `subject_checked` says
// the text is known to be valid UTF-8 (decoded file text is).
template <typename NextStart, typename Fn>
void for_each_at_starts(const re::Regex& pattern, std::string_view content, NextStart&& next_start, Fn&& fn,
                        bool subject_checked = true) {
  re::Match m;
  re::Budget budget(content.size());
  detail::each_proposed(content, next_start, [&](std::size_t start) {
    return detail::attempt_pattern(pattern, content, start, m, subject_checked, budget, fn);
  });
}

// Proposes the line starts where c_type_decl may match: those opening with
// one of its keywords.
std::size_t c_type_decl_start(std::string_view content, std::size_t pos);

// The C-family function heads of one text, found once for every pattern that
// looks for them. Both c_func_head and c_func_names open with
// "^[\w:*&<>\s]+?\s+NAME\s*\(": everything from the line start to the "("
// is drawn from the head's character set, so the "(" is the first character
// outside that set, and a line start whose run of set characters stops
// anywhere else cannot open a match. The runs that do end in "(" are the
// candidates, each with its name and what both tails make of the text after
// its "(":
//   Tail::LineEnd  "[^;]*$"   a line end comes before any ";"
//   Tail::Brace    "[^;{]*\{" a "{" comes before any ";"
// Each walk over the candidates applies one tail and its own rule that the
// next match is looked for after the previous one's end, so the two tails'
// match sequences come out exactly as their patterns' plain searches would.
// The candidates are found on the first walk; the text must outlive them.
class CHeads {
 public:
  enum class Tail { LineEnd, Brace };
  struct Match {
    std::size_t start;
    std::size_t end;
    std::string_view name;
  };

  explicit CHeads(std::string_view content) : content_(content) {}
  std::string_view text() const { return content_; }

  // Every match of c_func_head (Tail::LineEnd) or c_func_names (Tail::Brace),
  // the same ones as Regex::for_each finds: worked out directly where the
  // head is plain ASCII, by the pattern elsewhere. `fn` returns false to
  // stop. `subject_checked` says the text is known to be valid UTF-8.
  template <typename Fn>
  void for_each(Tail tail, Fn&& fn, bool subject_checked = true);

  // The first line start at or after `pos` where a match with `tail` may
  // start, or npos. `index` is where the candidates still to be looked at
  // begin: a walk that only moves forward keeps it from call to call, and it
  // is left at the candidate the proposed start belongs to.
  std::size_t propose(Tail tail, std::size_t pos, std::size_t& index);
  // The match at `start`, just proposed for candidate `index`, when its head
  // is plain ASCII (every character then is what it seems); nothing when the
  // pattern must decide.
  std::optional<Match> exact(Tail tail, std::size_t index, std::size_t start) const;

 private:
  struct Head {
    std::size_t first;  // the first line start of the run
    std::size_t paren;  // the "(" ending it
    std::size_t name_start;
    std::size_t name_end;
    std::size_t line_end_end;  // where a Tail::LineEnd match ends, when that tail holds
    std::size_t brace_end;     // where a Tail::Brace match ends, when that tail holds
    bool name_unsure;  // a byte that is not plain ASCII lies next to the name
    bool run_unsure;   // the run holds a byte that may or may not be a head character
    bool line_end_ok;
    bool brace_ok;
  };
  void find_all();

  std::string_view content_;
  bool found_ = false;
  std::vector<Head> heads_;
};

// The line starts where a C-family function head followed by `tail` may match
// (see CHeads), as a proposer for for_each_at_starts over one text.
class CHeadStarts {
 public:
  using Tail = CHeads::Tail;
  using Match = CHeads::Match;
  explicit CHeadStarts(Tail tail) : tail_(tail) {}
  std::size_t operator()(std::string_view content, std::size_t pos);

 private:
  Tail tail_;
  std::optional<CHeads> heads_;
  std::size_t index_ = 0;
  std::size_t last_pos_ = 0;
};

template <typename Fn>
void CHeads::for_each(Tail tail, Fn&& fn, bool subject_checked) {
  const re::Regex& pattern = tail == Tail::LineEnd ? c_func_head : c_func_names;
  std::size_t index = 0;
  re::Match m;
  re::Budget budget(content_.size());
  const auto on_pattern_match = [&fn](const re::Match& pm) { return fn(Match{pm.start(), pm.end(), pm.group(1)}); };
  detail::each_proposed(
      content_, [&](std::string_view, std::size_t pos) { return propose(tail, pos, index); },
      [&](std::size_t start) {
        if (const auto found = exact(tail, index, start)) return fn(*found) ? found->end : detail::kStop;
        return detail::attempt_pattern(pattern, content_, start, m, subject_checked, budget, on_pattern_match);
      });
}

// Every match of c_func_head (Tail::LineEnd) or c_func_names (Tail::Brace)
// over a text looked at once; a caller with several looks shares a CHeads.
template <typename Fn>
void for_each_c_head(std::string_view content, CHeads::Tail tail, Fn&& fn, bool subject_checked = true) {
  CHeads(content).for_each(tail, std::forward<Fn>(fn), subject_checked);
}

// The names c_type_decl declares in one text (its group 1), in the order and
// up to the limit error that a search with c_type_decl_start finds them;
// found on the first walk, for every walk after it.
class CTypeNames {
 public:
  explicit CTypeNames(std::string_view content) : content_(content) {}
  // `fn(name)` returns false to stop.
  template <typename Fn>
  void for_each(Fn&& fn) {
    if (!found_) find_all();
    for (const std::string_view name : names_) {
      if (!fn(name)) return;
    }
  }

 private:
  void find_all();

  std::string_view content_;
  bool found_ = false;
  std::vector<std::string_view> names_;
};

// What a C-family file's summary, keywords and symbols all look for, each
// found once, on its first use. The text must outlive it.
struct CFile {
  explicit CFile(std::string_view content) : heads(content), type_names(content) {}
  CHeads heads;
  CTypeNames type_names;
};

// Route registrations and HTTP-client calls are rare, but their patterns open
// with words made of common letters, so a plain search starts an attempt at
// almost every letter of a file. Both have the shape
//   WORD \s* PIVOT \s* FOLLOW ...
// where WORD is one of a few ASCII words (no space or pivot inside it) and
// the pivot is a single character. The leftmost match therefore has its pivot
// at the first pivot character from which the shape can be completed, and its
// word ends where the spaces before that pivot begin. PivotStarts walks the
// pivot characters and proposes only the offsets just before them where a word
// may start; Regex::exec then decides. Case-insensitive matching lets a few
// ASCII letters match non-ASCII ones ("s" and U+017F, "k" and U+212A), so only
// letters without such partners are checked here, and every non-ASCII byte
// counts as a possible space.
struct PivotShape {
  std::string_view pivots;          // one or two characters
  std::string_view follow;          // lower-case; after the pivot and its spaces
  std::string_view follow_next;     // lower-case; right after `follow`, or empty
  std::string_view word_ends;       // lower-case last letters of the words
  std::string_view word_starts;     // lower-case first letters of the words
  std::size_t word_bytes;           // longest word, in bytes
};

// A pattern of that shape and the shape read off it, in one entry: an edit to
// the pattern's words, pivot or what follows must be made to the shape too.
struct PivotPattern {
  re::Regex pattern;
  PivotShape shape;
};
extern const PivotPattern route_call;
extern const PivotPattern http_client_call;

class PivotStarts {
 public:
  explicit PivotStarts(const PivotShape& shape) : shape_(shape) {}

  std::size_t operator()(std::string_view s, std::size_t pos);

 private:
  bool completes(std::string_view s, std::size_t i) const;
  bool is_pivot(char c) const;
  // Whether the byte before the pivot at `d` may end a word of the shape, or
  // be a space between the two.
  bool may_follow_word(std::string_view s, std::size_t d) const;
  // The first pivot character at or after `from` that may end a word and
  // that the rest of the shape can follow. The last one found is kept: it
  // stays the answer while `from` has not passed it.
  std::size_t next_pivot(std::string_view s, std::size_t from);
  std::size_t find_pivot(std::string_view s, std::size_t from) const;

  const PivotShape& shape_;
  std::size_t known_from_ = 1;
  std::size_t known_pivot_ = 0;
};

}  // namespace corvane::mapsmith::decl
