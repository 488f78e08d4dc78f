/*
 * Builds the shared declaration patterns once, as constants, and reduces a match of alternatives
 * to the one name its branch captured.
 */
#include "corvane/mapsmith/decl_patterns.hpp"

#include <algorithm>
#include <array>

namespace corvane::mapsmith::decl {

const re::Regex py_def_or_class(R"re(^(?:async\s+)?def\s+([A-Za-z_]\w*)|^class\s+([A-Za-z_]\w*))re", re::M);
const re::Regex rb_def_class_module(
    R"re(^\s*(?:def\s+([A-Za-z_]\w*)|class\s+([A-Za-z_]\w*)|module\s+([A-Za-z_]\w*)))re", re::M);
// The greedy run backs up to the last dot: "App.Views.Main" gives Main, and a value without a dot
// does not match.
const re::Regex xaml_class_last_part(R"re(x:Class="[\w.]*\.([A-Za-z_]\w*)")re");
const re::Regex xaml_name(R"re(x:Name="([A-Za-z_]\w*)")re");

std::string_view participating_group(const re::Match& m) {
  // Group 0 is the whole match, so the search starts at 1.
  for (int g = 1; g <= m.group_count(); ++g) {
    if (m.matched(g)) return m.group(g);
  }
  return {};
}

bool is_c_control_word(std::string_view name) {
  static constexpr std::array<std::string_view, 7> kWords = {"if",     "for",    "while", "switch",
                                                             "return", "sizeof", "catch"};
  return std::find(kWords.begin(), kWords.end(), name) != kWords.end();
}

}  // namespace corvane::mapsmith::decl
