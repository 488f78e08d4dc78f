#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>
#include <string>
#include <vector>

#include "corvane/kx/actions.hpp"
#include "corvane/kx/prime.hpp"
#include "support/fixture.hpp"

namespace corvane::kx {
namespace {

TEST(Timestamp, IsoFormWithMicrosecondsOnlyWhenNotZero) {
  EXPECT_EQ(utc_timestamp(0, 0), "1970-01-01T00:00:00+00:00");
  EXPECT_EQ(utc_timestamp(86399, 5), "1970-01-01T23:59:59.000005+00:00");
  EXPECT_EQ(utc_timestamp(1709210096, 999999), "2024-02-29T12:34:56.999999+00:00");
}

TEST(JsonLines, EveryBoundarySplitsAndBadLinesAreSkipped) {
  meshlore_test::TempDir dir;
  EXPECT_TRUE(read_json_lines(dir / "missing.jsonl").empty());
  const auto records = read_json_lines(dir.write(
      "log.jsonl", "1\r2\r\n3\x0b" "4\x0c" "5\x1c" "6\u00857\u20288\u20299\n \t\n{\"a\": [1,\n\"x\"\n 10 "));
  // Nine numbers, the text "x" and 10; the half-written list is skipped.
  ASSERT_EQ(records.size(), 11u);
  EXPECT_EQ(records[8], 9);
  EXPECT_EQ(records[9], "x");
  EXPECT_EQ(records[10], 10);
  EXPECT_THROW(read_json_lines(dir.write("bad.jsonl", "1\n\xff\n")), std::runtime_error);
  EXPECT_THROW(read_json_lines(dir.path()), std::runtime_error);
}

// What the whole file's reading gives last, as text for comparison.
std::vector<std::string> last_of_whole(const std::string& path, std::size_t count) {
  std::vector<std::string> out;
  for (const auto& r : read_json_lines(path)) out.push_back(r.dump());
  if (out.size() > count) out.erase(out.begin(), out.end() - static_cast<std::ptrdiff_t>(count));
  return out;
}

std::vector<std::string> tail_read(const std::string& path, std::size_t count, std::size_t first_read) {
  std::vector<std::string> out;
  for (const auto& r : read_last_json_lines(path, count, first_read)) out.push_back(r.dump());
  return out;
}

// Reading from the end gives what reading the whole file gives last, however
// the pieces read from the end cut the lines, characters and "\r\n" pairs.
TEST(JsonLines, ReadingFromTheEndGivesTheWholeReadingsLastRecords) {
  meshlore_test::TempDir dir;
  const std::string ev = "{\"kind\": \"edit\", \"summary\": \"caf\u00e9\"}";
  const std::string cases[] = {
      "",
      "\n\n \t\n",
      ev + "\n",
      ev,  // no final line feed
      "\xEF\xBB\xBF" + ev + "\n2\n",  // a byte-order mark spoils the first line only
      "\xEF\xBB\xBF" + ev,
      "1\r\n2\r\n\r\n3\r4\r",
      "1\x0b" "2\x0c" "3\x1c" "4\x1d" "5\x1e" "6\u00857\u20288\u20299",
      "{\"s\": \"\u00e9\u00e9\u00e9\U0001F600\u2027\"}\n{\"t\": \"\U0001F600\"}\n",
      "not json\n" + ev + "\n{\"a\": [1,\n2]}\n   \n{\"half\": \n",
      "{\"long\": \"" + std::string(70000, 'x') + "\"}\n1\n{\"long\": \"" + std::string(3000, 'y') + "\"}",
      "1\n" + std::string(100000, '\n') + "2\n\r\n\r\r\n",
      "\"x\"\u2028\u2028 \u3000\n\u00a0 3 \n",
  };
  for (std::size_t c = 0; c < std::size(cases); ++c) {
    const std::string path = dir.write("log" + std::to_string(c) + ".jsonl", cases[c]);
    for (const std::size_t count : {1, 2, 3, 8, 50})
      for (const std::size_t first_read : {1, 2, 3, 5, 7, 64 * 1024})
        EXPECT_EQ(tail_read(path, count, first_read), last_of_whole(path, count))
            << "case " << c << ", count " << count << ", first read " << first_read;
  }
}

TEST(JsonLines, ReadingFromTheEndOnRandomLogs) {
  meshlore_test::TempDir dir;
  const char* const pieces[] = {"{\"k\": 1}", "[2]", "3", "\"\u00e9\"", "\n", "\n", "\r\n", "\r", " ",
                                "x",         "{",   "}", "\u0085", "\u2029", "\xEF\xBB\xBF", "\U0001F600"};
  std::mt19937 rng(15);
  for (int round = 0; round < 200; ++round) {
    std::string log;
    for (int i = 0, n = static_cast<int>(rng() % 60); i < n; ++i) log += pieces[rng() % std::size(pieces)];
    const std::string path = dir.write("random.jsonl", log);
    for (const std::size_t count : {1, 4, 9})
      for (const std::size_t first_read : {1, 3, 6})
        ASSERT_EQ(tail_read(path, count, first_read), last_of_whole(path, count)) << testing::PrintToString(log);
  }
}

// The whole file is still held to UTF-8, read a slice at a time: slices cut
// inside a character, and faults far before the records shown, fail as the
// whole reading does.
TEST(JsonLines, ReadingFromTheEndChecksTheWholeFileIsUtf8) {
  meshlore_test::TempDir dir;
  const std::size_t slice = std::size_t{1} << 20;
  const std::string tail = "\n{\"kind\": \"edit\"}\n";
  for (std::size_t before = slice - 6; before <= slice + 1; ++before) {
    struct Case {
      std::string middle;
      bool valid;
    };
    const Case cases[] = {
        {"\xF0\x9F\x98\x80", true},       // U+1F600 across the slice's end
        {"\xE2\x80\xA8", true},           // a line boundary across it
        {"\xF0\x9F\x98", false},           // cut short
        {"\x80\x80\x80\x80\x80", false},   // no character start at all
        {"\xC3\xA9\xA9", false},           // one byte too many
        {"\xED\xA0\x80", false},           // a surrogate half
    };
    for (const auto& c : cases) {
      const std::string path = dir.write("slices.jsonl", std::string(before, 'a') + c.middle + tail);
      if (c.valid) {
        EXPECT_EQ(tail_read(path, 1, 64 * 1024), last_of_whole(path, 1)) << before;
      } else {
        EXPECT_THROW(read_json_lines(path), std::runtime_error);
        EXPECT_THROW(read_last_json_lines(path, 1), std::runtime_error) << before << " " << c.middle.size();
      }
    }
  }
  // Not a regular file: refused at once, as the whole reading refuses it.
  const std::string fifo = dir / "fifo.jsonl";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  EXPECT_THROW(read_last_json_lines(fifo, 8), std::runtime_error);
  EXPECT_THROW(read_last_json_lines(dir.path(), 8), std::runtime_error);
  EXPECT_TRUE(read_last_json_lines(dir / "missing.jsonl", 8).empty());
}

TEST(OnOneLine, EachBoundaryBecomesOneBlank) {
  EXPECT_EQ(on_one_line("a\r\nb\rc\n\nd\u2028e"), "a b c  d e");
  EXPECT_EQ(on_one_line("plain é"), "plain é");
}

}  // namespace
}  // namespace corvane::kx
