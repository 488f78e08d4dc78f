#include <gtest/gtest.h>

#include "corvane/mapsmith/extraction/extractors/common.hpp"
#include "extract_cases.hpp"

using namespace corvane;
using namespace corvane::mapsmith;

namespace {

std::vector<std::string> run(const extract::Pass& pass, const std::string& text) {
  return meshlore_test::described(extract::run_passes(text, "f", {.text = text}, {&pass, 1}, {.span = 5}));
}

}  // namespace

// The guarded search that skips the inside of modifier runs must find exactly
// the matches of the plain pattern, also where a match starts right after the
// previous one.
TEST(ExtractCommon, RunStartSearchFindsTheSameMatches) {
  static const std::string kText =
      R"re((?:public|private|protected|\s)+(?:class|interface|enum|record|object|data\s+class|sealed\s+class|)re"
      R"re(abstract\s+class|@interface)\s+([A-Za-z_]\w*))re";
  static const re::Regex plain(kText);
  static const re::Regex guarded(R"re((?<!\s|public|private|protected))re" + kText);
  const extract::Pass slow{.pattern = plain, .sym_type = "model", .public_window = 20};
  const extract::Pass fast{.pattern = plain, .sym_type = "model", .public_window = 20, .at_run_start = &guarded};

  meshlore_test::RandomTexts texts({" ", "\n", "\t", "public", "private", "protected", "class", "enum", "data",
                                    "@interface", "A", "b1", "_", "{", ";", "é", "publicX", "sealed"},
                                   30);
  int with_matches = 0;
  for (int i = 0; i < 3000; ++i) {
    const std::string text = texts.next();
    const auto expected = run(slow, text);
    if (!expected.empty()) ++with_matches;
    ASSERT_EQ(run(fast, text), expected) << "text: [" << text << "]";
  }
  EXPECT_GT(with_matches, 150);  // the generator does reach the interesting cases
}

TEST(ExtractCommon, WindowCountsCodePoints) {
  // Five two-byte characters then "public": inside 11 code points, not 10.
  const std::string text = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9public";
  EXPECT_TRUE(extract::window_contains(text, 0, 11, "public"));
  EXPECT_FALSE(extract::window_contains(text, 0, 10, "public"));
  EXPECT_TRUE(extract::window_contains(text, 2, 10, "public"));
  EXPECT_FALSE(extract::window_contains(text, text.size(), 20, "public"));
}
