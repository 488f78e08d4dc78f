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
  // of a pass re-reads the rest of the text).
  Status exec(std::string_view subject, std::size_t start, Match& m, bool anchored = false,
              bool not_empty_at_start = false, bool subject_checked = false) const;

  // First match at or after `start`.
  std::optional<Match> search(std::string_view subject, std::size_t start = 0) const;
  // Match at `start` exactly (Python's re.match).
  std::optional<Match> match(std::string_view subject, std::size_t start = 0) const;
  // Match covering the whole subject.
  std::optional<Match> fullmatch(std::string_view subject) const;
  bool test(std::string_view subject) const { return search(subject).has_value(); }

  // Every match left to right without overlap; after an empty match the next
  // one may not be empty at the same place. The callback returns false to stop.
  // Returns Status::Limit when a limit error ended the pass early.
  Status for_each(std::string_view subject, const std::function<bool(const Match&)>& fn) const;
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

  std::string pattern_;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvane::re
