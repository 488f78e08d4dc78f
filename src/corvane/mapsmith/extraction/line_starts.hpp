// Declaration patterns that a plain search would make quadratic on some
// files, each beside the proposer that tries it only where it can match.
//
// A pattern such as "^(?:open\s+)*class" or "^pub(?:\s*\([^)]*\))?\s+fn"
// fails at a line start only after reading a run that may reach far ahead
// (modifier words over many lines, the text up to the next ")"), and a plain
// search starts the same read again from every later line start. Each
// proposer here decides, reading every part of the text a bounded number of
// times, whether the pattern matches at a start; the pattern itself then runs
// only at the starts where it does, so its matches are exactly those of
// Regex::for_each.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string_view>

#include "corvane/common/regex.hpp"

namespace corvane::mapsmith::decl {

// Kotlin and Swift declarations after a run of modifier words.
extern const re::Regex kt_decl;
extern const re::Regex swift_type;
extern const re::Regex swift_func;
// Go functions and methods: the receiver in parentheses.
extern const re::Regex go_func;
// Rust functions with an optional visibility in parentheses: the keyword
// pattern, the symbol pattern (public ones alone), and the summary's names.
extern const re::Regex rs_fn;
extern const re::Regex rs_pub_fn;
extern const re::Regex rs_names;
// An exported TypeScript constant holding a function or arrow function.
extern const re::Regex ts_function_const;
// A Python route decorator of app, router or blueprint, at most one more
// decorator line, then the def it decorates (at any indentation).
extern const re::Regex py_route;
// Java methods: indented without a modifier, and after an access modifier.
// Both may hold a type argument list, searched lazily up to its ">".
extern const re::Regex java_indented_method;
extern const re::Regex java_modified_method;

// The first place at or after `pos` where a match may start, or npos.
using StartFinder = std::function<std::size_t(std::string_view text, std::size_t pos)>;

// One match as a hand-made pass reports it: its span and its group 1.
struct HandMatch {
  std::size_t start;
  std::size_t end;
  std::string_view name;
};
using HandPass = void (*)(std::string_view text, const std::function<bool(const HandMatch&)>& fn);

// One pattern and the hand-made code that stands in for its plain search:
// every such accelerator of the scanner is an entry of guarded_patterns(), so
// that a check can run both over the same text. `starts` makes the proposer
// the pattern is tried through; a proposer keeps what it learnt for one text,
// walked forwards, so make a fresh one per text. `by_hand`, where set, is a
// pass that works out matches itself instead of running the pattern.
struct GuardedPattern {
  std::string_view name;
  const re::Regex* pattern;
  StartFinder (*starts)();
  HandPass by_hand = nullptr;
};
std::span<const GuardedPattern> guarded_patterns();

// Every match of `pattern` over `text`, the same as pattern.for_each finds:
// through its proposer when it has one, and within a work budget for the
// pass (re::Budget) that ends it early only where the plain search would
// re-read much of the text from many starts. `text` must be valid UTF-8.
void for_each_match(const re::Regex& pattern, std::string_view text,
                    const std::function<bool(const re::Match&)>& fn);

}  // namespace corvane::mapsmith::decl
