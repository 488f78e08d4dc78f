#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "corvane/common/json/json_parse.hpp"

namespace corvane::json {
namespace {

using nlohmann::ordered_json;

// What the library's own reader makes of `text`: the value's text, or its
// error message.
std::string library_reading(const std::string& text) {
  try {
    return ordered_json::parse(text).dump();
  } catch (const ordered_json::parse_error& e) {
    return std::string("error: ") + e.what();
  }
}

std::string our_reading(const std::string& text) {
  try {
    return parse_ordered(text).dump();
  } catch (const ordered_json::parse_error& e) {
    return std::string("error: ") + e.what();
  }
}

void expect_same_reading(const std::string& text) {
  EXPECT_EQ(our_reading(text), library_reading(text)) << text.substr(0, 200);
  EXPECT_EQ(parse_ordered_or_discarded(text).dump(), ordered_json::parse(text, nullptr, false).dump())
      << text.substr(0, 200);
}

// An object of `n` distinct keys, then the keys `again` once more with new
// values: repeats land past the point where the key index takes over.
std::string object_with_repeats(int n, const std::vector<int>& again) {
  std::string s = "{";
  for (int i = 0; i < n; ++i) s += (i ? ", \"k" : "\"k") + std::to_string(i) + "\": " + std::to_string(i);
  for (const int k : again) s += ", \"k" + std::to_string(k) + "\": [\"again\"]";
  return s + "}";
}

TEST(ParseOrdered, ReadsWhatTheLibraryReads) {
  const std::string cases[] = {
      "{}",
      "[]",
      "3",
      "-0.5e3",
      "18446744073709551615",
      "-9223372036854775808",
      "\"\\u00e9\\ud83d\\ude00\"",
      " \t\n{\"a\": 1, \"b\": {\"c\": [1, {\"d\": null}]}}\n ",
      // A repeated key keeps its first place and takes its last value, and a
      // repeated object is replaced, not merged.
      "{\"a\": 1, \"b\": 2, \"a\": 3}",
      "{\"a\": {\"x\": 1, \"y\": 2}, \"b\": 0, \"a\": {\"y\": 5}}",
      "{\"a\": {\"x\": 1}, \"a\": 7, \"a\": [1]}",
      "[{\"a\": 1, \"a\": 2}, {\"a\": 3}]",
      "{\"\": 1, \"\": 2}",
      object_with_repeats(15, {14, 0}),  // the last walk before the index
      object_with_repeats(16, {15, 0, 7}),
      object_with_repeats(40, {39, 0, 17, 0, 39}),
      // Faults: the same message at the same byte.
      "",
      "{",
      "{\"a\": 1,}",
      "{\"a\" 1}",
      "[1, 2",
      "{\"a\": 1} x",
      "{} {}",
      "{\"a\": tru}",
      "\"\\ud800\"",
      "\"\xC3\x28\"",
      "\xEF\xBB\xBF{\"a\": 1}",
      "/* no */ {}",
      "{\"a\": 1, \"a\": }",
      object_with_repeats(30, {3}) + ",",
  };
  for (const auto& text : cases) expect_same_reading(text);
}

TEST(ParseOrdered, RandomDocumentsWithManyRepeatedKeys) {
  std::mt19937 rng(25);
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // Keys from a small set, so that repeats are common at every size.
  std::function<std::string(int)> value = [&](int depth) -> std::string {
    // Objects of many members only near the top, so documents stay small.
    const int kind = depth > 2 ? pick(3) : depth > 0 ? pick(5) : 3 + pick(3);
    if (kind == 0) return std::to_string(pick(1000) - 500);
    if (kind == 1) return "\"s" + std::to_string(pick(50)) + "\"";
    if (kind == 2) return pick(2) ? "null" : "1.5";
    if (kind == 3) {
      std::string s = "[";
      for (int i = 0, n = pick(4); i < n; ++i) s += (i ? ", " : "") + value(depth + 1);
      return s + "]";
    }
    std::string s = "{";
    const int keys = 1 + pick(kind == 4 ? 8 : 60);
    for (int i = 0, n = pick(kind == 4 ? 10 : 120); i < n; ++i)
      s += (i ? ", \"" : "\"") + std::to_string(pick(keys)) + "\": " + value(depth + 1);
    return s + "}";
  };
  for (int round = 0; round < 300; ++round) {
    std::string text = value(0);
    if (round % 10 == 9) text.resize(static_cast<std::size_t>(pick(static_cast<int>(text.size()) + 1)));
    expect_same_reading(text);
  }
}

}  // namespace
}  // namespace corvane::json
