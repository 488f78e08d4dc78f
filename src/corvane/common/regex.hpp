// One thin wrapper over PCRE2 with the semantics every pattern of the system
// expects: UTF-8 with Unicode classes, "\n" as the only newline (so "^" under
// multi-line matches only after "\n" and "." excludes only "\n"), all matches
// left to right without overlap, and a match or depth limit that ends a pass
// instead of being mistaken for "no match".
//
// Patterns are compiled once: keep each Regex in a function-local static or a
// namespace-scope constant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::re {

enum Flag : unsigned {
  NONE = 0,
  I = 1u << 0,  // case-insensitive
  M = 1u << 1,  // multi-line: ^ and $ at "\n"
  S = 1u << 2,  // dot matches "\n"
};

// Result of one attempt.
enum class Status { Match, NoMatch, Limit };

class Regex;

// How much reading one pass of a pattern over one text may do, so that a
// pattern that re-reads the rest of the text from every start cannot make
// the pass quadratic. PCRE2 counts no work across start positions, so a
// budgeted attempt reads the text in windows: it searches the next `window`
// bytes as if the text ended there, asking PCRE2 to report where a match
// would need more text. A start that fits its window costs nothing; one that
// needs more is retried alone over windows twice as long each time, and the
// bytes of each longer window are charged. Results are those of the plain
// search until the allowance runs out; then the attempt reports
// Status::Limit, which ends the pass with the matches found so far.
class Budget {
 public:
  // The allowance for one pass over a text of `text_size` bytes, following
  // this thread's BudgetRules.
  explicit Budget(std::size_t text_size);
  Budget(std::size_t allowance, std::size_t window, bool windowed = true)
      : left_(allowance), window_(window), windowed_(windowed) {}

  // Takes `bytes` from the allowance; false (and nothing taken) when less is left.
  bool spend(std::size_t bytes);
  std::size_t window() const { return window_; }
  // False: attempts run as plain searches and nothing is charged.
  bool windowed() const { return windowed_; }

 private:
  std::size_t left_;
  std::size_t window_;
  bool windowed_;
};

// What Budget(text_size) grants: `per_byte` bytes of longer windows for each
// byte of the text plus `base`, in windows of `window` bytes.
struct BudgetRules {
  std::size_t window = 2048;
  std::size_t per_byte = 64;
  std::size_t base = std::size_t{1} << 20;
  bool windowed = true;
};

// Sets this thread's BudgetRules while it lives (tests shrink the window so
// that every text is cut many times, or turn windows off to compare with
// the plain search).
class ScopedBudgetRules {
 public:
  explicit ScopedBudgetRules(const BudgetRules& rules);
  ~ScopedBudgetRules();
  ScopedBudgetRules(const ScopedBudgetRules&) = delete;
  ScopedBudgetRules& operator=(const ScopedBudgetRules&) = delete;

 private:
  BudgetRules saved_;
};

// Offsets are byte offsets into the subject.
class Match {
 public:
  Match() = default;
  bool matched(int group) const;  // did the group take part in the match
  std::string_view group(int group = 0) const;  // empty when it did not take part
  std::string_view group(std::string_view name) const;
  bool matched(std::string_view name) const;
  std::size_t start(int group = 0) const;
  std::size_t end(int group = 0) const;
  int group_count() const { return static_cast<int>(ovector_.size() / 2) - 1; }
  std::string_view subject() const { return subject_; }

 private:
  friend class Regex;
  std::string_view subject_;
  std::vector<std::size_t> ovector_;
  const Regex* re_ = nullptr;
};

class Regex {
 public:
  // A pattern that does not compile is a programming error: it throws
  // std::logic_error naming the pattern and the offset.
  explicit Regex(std::string_view pattern, unsigned flags = NONE);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // One attempt starting at `start` (a byte offset). `anchored` tries only at
  // `start`; `not_empty_at_start` refuses an empty match at `start`.
  // `subject_checked` skips the UTF-8 check of the subject from `start` on,
  // for a subject an earlier attempt has already checked (else every attempt
  // of a pass re-reads the rest of the text). With a `budget`, the attempt
  // reads in windows and charges it (see Budget).
  Status exec(std::string_view subject, std::size_t start, Match& m, bool anchored = false,
              bool not_empty_at_start = false, bool subject_checked = false, Budget* budget = nullptr) const;

  // First match at or after `start`.
  std::optional<Match> search(std::string_view subject, std::size_t start = 0, Budget* budget = nullptr) const;
  // Match at `start` exactly (Python's re.match).
  std::optional<Match> match(std::string_view subject, std::size_t start = 0, Budget* budget = nullptr) const;
  bool test(std::string_view subject) const { return search(subject).has_value(); }

  // Every match left to right without overlap; after an empty match the next
  // one may not be empty at the same place. The callback returns false to stop.
  // Returns Status::Limit when a limit error (or the spent `budget`) ended
  // the pass early.
  Status for_each(std::string_view subject, const std::function<bool(const Match&)>& fn,
                  Budget* budget = nullptr) const;
  std::vector<Match> find_all(std::string_view subject) const;

  // Replaces every match; `repl` may hold "\1".."\99" and "\g<name>" references
  // (a group that did not take part gives empty text) and "\\" for a backslash.
  std::string sub(std::string_view subject, std::string_view repl) const;
  // Replaces every match with what the callback returns.
  std::string sub(std::string_view subject, const std::function<std::string(const Match&)>& fn) const;
  // Splits at every match; captured groups are not included. Empty pieces are kept.
  std::vector<std::string_view> split(std::string_view subject) const;

  int group_index(std::string_view name) const;  // -1 when there is no such group
  const std::string& pattern() const { return pattern_; }

 private:
  Status run(std::string_view subject, std::size_t start, Match& m, int variant, bool not_empty_at_start,
             bool subject_checked) const;
  // One PCRE2 call over the first `length` bytes of `subject`: its return
  // code. A partial match's start goes to `partial_start`; `pinned` tries
  // `start` alone.
  int call(std::string_view subject, std::size_t length, std::size_t start, int variant, uint32_t options,
           Match& m, std::size_t* partial_start = nullptr, bool pinned = false) const;
  Status run_windowed(std::string_view subject, std::size_t start, Match& m, bool anchored, bool not_empty_at_start,
                      bool subject_checked, Budget& budget) const;

  std::string pattern_;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvane::re
