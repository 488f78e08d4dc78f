#include "corvane/common/json/json_surrogates.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvane::json {
namespace {

TEST(MendLoneSurrogates, ReplacesOnlyUnpairedHalvesInsideStrings) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {R"({"a": "x\ud800y"})", R"({"a": "x\ufffdy"})"},
      {R"({"a": "\uDC00\uD83D"})", R"({"a": "\ufffd\ufffd"})"},
      {R"({"a": "\ud83d\ude00 \u00e9"})", std::nullopt},  // a pair and a plain escape stay
      {R"({"a": "\\ud800"})", std::nullopt},              // an escaped backslash, then text
      {R"({"\ud800": 1})", R"({"\ufffd": 1})"},
      {R"({"a": "\ud83d\u0041"})", R"({"a": "\ufffd\u0041"})"},
      {R"({"a": "\ud8"})", std::nullopt},                 // too short: left for the parser to reject
      {"", std::nullopt},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(mend_lone_surrogates(in), out);
  }
}

}  // namespace
}  // namespace corvane::json
