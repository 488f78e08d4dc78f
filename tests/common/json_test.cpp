#include "corvane/common/json/json.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace json = corvane::json;
using nlohmann::ordered_json;

TEST(JsonWriter, EscapesToAsciiWithSurrogatePairs) {
  EXPECT_EQ(json::quote("a\"b\\c/d"), R"("a\"b\\c/d")");
  EXPECT_EQ(json::quote("\b\f\n\r\t\x01\x7f"), R"("\b\f\n\r\t\u0001\u007f")");
  EXPECT_EQ(json::quote("caf\xC3\xA9 \xF0\x9F\x98\x80 \xEF\xBB\xBF"), R"("caf\u00e9 \ud83d\ude00 \ufeff")");
  EXPECT_EQ(json::quote(std::string("\0x", 2)), R"("\u0000x")");
}

// Texts are judged sixteen bytes at a time, and shorter ones in a block
// read in overlapping pieces: each byte that must be escaped is found
// wherever it falls, at the very end too. Each text sits in a heap block of
// its own size, so that a read past either end is caught by the address
// checker, and is appended after earlier output.
TEST(JsonWriter, EscapesFoundAtEveryPlaceInShortAndLongText) {
  const std::pair<std::string, std::string> specials[] = {
      {"\"", R"(\")"}, {"\\", R"(\\)"}, {"\n", R"(\n)"}, {"\x1f", R"(\u001f)"},
      {"\x7f", R"(\u007f)"}, {"\xC3\xA9", R"(\u00e9)"}, {std::string(1, '\0'), R"(\u0000)"}};
  const auto quote_alone = [](const std::string& text) {
    const auto held = std::make_unique<char[]>(text.size());
    std::copy(text.begin(), text.end(), held.get());
    std::string out = "[";
    json::append_string(out, std::string_view(held.get(), text.size()));
    return out;
  };
  std::vector<std::size_t> lengths = {31, 32, 33, 70};
  for (std::size_t len = 0; len <= 17; ++len) lengths.push_back(len);
  for (std::size_t len : lengths) {
    ASSERT_EQ(quote_alone(std::string(len, 'a')), "[\"" + std::string(len, 'a') + "\"") << "length " << len;
    for (std::size_t at = 0; at < len; ++at) {
      for (const auto& [raw, escaped] : specials) {
        std::string text(len, 'a');
        for (std::size_t i = 0; i < len; ++i) text[i] = static_cast<char>('a' + i % 26);
        const std::string plain = text;
        text.replace(at, 1, raw);
        const std::string want = "[\"" + plain.substr(0, at) + escaped + plain.substr(at + 1) + "\"";
        ASSERT_EQ(quote_alone(text), want) << "length " << len << " at " << at;
      }
    }
  }
}

// Escapes and plain runs are gathered in a buffer of a few kilobytes: long
// runs of escapes and texts of random mixes (runs of every length, escapes in
// a row, characters of every UTF-8 width) must come out as nlohmann's
// ASCII-only writer puts them, wherever the buffer fills.
TEST(JsonWriter, EscapesMatchAsciiOnlyDumpOnRandomTexts) {
  const std::vector<std::string> atoms = {"\n", "\t", "\"", "\\", "\x01", "\x7f", std::string(1, '\0'),
                                          "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "/", "a"};
  uint64_t state = 0x9E3779B97F4A7C15u;
  const auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (const std::string& text : {std::string(5000, '\t'), std::string(4093, 'a') + std::string(3000, '"') + "\xC3\xA9",
                                  std::string(2047, '\n') + std::string(20, '\x01') + std::string(4096, 'b')})
    ASSERT_EQ(json::quote(text), ordered_json(text).dump(-1, ' ', true));
  for (int round = 0; round < 400; ++round) {
    std::string text;
    // Every other text is short: a few atoms and short runs.
    const bool is_short = round % 2 == 0;
    const std::size_t pieces = next() % (is_short ? 6 : 600);
    for (std::size_t p = 0; p < pieces; ++p) {
      if (next() % 4 == 0) text.append(next() % (is_short ? 20 : 700), static_cast<char>('a' + next() % 26));
      else text += atoms[next() % atoms.size()];
    }
    ASSERT_EQ(json::quote(text), ordered_json(text).dump(-1, ' ', true)) << "round " << round;
  }
}

TEST(JsonWriter, IndentedLayout) {
  const ordered_json j = ordered_json::parse(R"({"b": [1, {"x": true}], "a": {}, "c": [], "d": "s"})");
  EXPECT_EQ(
      json::dump_indented(j),
      "{\n  \"b\": [\n    1,\n    {\n      \"x\": true\n    }\n  ],\n  \"a\": {},\n  \"c\": [],\n  \"d\": \"s\"\n}");
}

TEST(JsonWriter, OneLineLayout) {
  const ordered_json j = ordered_json::parse(R"({"k": {"line_start": 1, "path": "a"}, "e": [], "l": [1, 2]})");
  EXPECT_EQ(json::dump_line(j), R"({"k": {"line_start": 1, "path": "a"}, "e": [], "l": [1, 2]})");
  EXPECT_EQ(json::dump_line(ordered_json::object()), "{}");
}

TEST(JsonWriter, FloatsAsPythonWritesThem) {
  const std::pair<double, const char*> cases[] = {
      {1.0, "1.0"}, {0.1, "0.1"}, {1e16, "1e+16"}, {1e-7, "1e-07"}, {-0.0, "-0.0"},
      {123.456, "123.456"}, {0.0001, "0.0001"}, {1e100, "1e+100"}, {2.5e-5, "2.5e-05"},
      {1234567890123456.0, "1234567890123456.0"}};
  for (const auto& [d, s] : cases) EXPECT_EQ(json::format_double(d), s);
}
