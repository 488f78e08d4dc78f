#include <gtest/gtest.h>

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

TEST(OnOneLine, EachBoundaryBecomesOneBlank) {
  EXPECT_EQ(on_one_line("a\r\nb\rc\n\nd\u2028e"), "a b c  d e");
  EXPECT_EQ(on_one_line("plain é"), "plain é");
}

}  // namespace
}  // namespace corvane::kx
