/*
 * Sorts a node into a role by testing its extension and lower-cased path in a fixed order, the
 * first match winning, and weighs that role for a query intent. One marker search turns the path
 * into a bit set, from which role_from_markers picks the name; a caller that has searched already
 * can enter at that step.
 */
#include "corvane/kx/roles.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "corvane/common/text/text.hpp"
#include "corvane/kx/query.hpp"

namespace corvane::kx {

namespace {

// Folder markers of the roles, in the order the roles are tried.
enum : uint32_t { kTestFolder = 1, kSharedUi = 2, kUiSurface = 4, kLogic = 8 };
const MarkerGroups& role_markers() {
  static const MarkerGroups groups(role_marker_groups());
  return groups;
}

bool ends_with_any(std::string_view s, std::initializer_list<std::string_view> suffixes) {
  return std::any_of(suffixes.begin(), suffixes.end(), [&](std::string_view x) { return text::ends_with(s, x); });
}

constexpr std::array<std::string_view, 6> ROLE_COLUMNS = {"ui_surface", "logic", "shared_ui", "code", "docs", "test"};

struct WeightRow {
  std::string_view intent;
  std::array<int64_t, 6> weights;
};

constexpr std::array<WeightRow, 7> INTENT_ROLE_WEIGHTS = {{
    {"edit", {3, 3, 1, 2, -2, 1}},
    {"feature", {3, 4, 1, 2, -2, 1}},
    {"debug", {2, 4, 0, 2, -2, 2}},
    {"refactor", {2, 3, 1, 3, -2, 2}},
    {"test", {1, 2, 0, 1, -2, 5}},
    {"explain", {1, 2, 0, 1, 2, 0}},
    {"general", {2, 2, 0, 1, -1, 0}},
}};

}  // namespace

std::string node_role(std::string_view path, std::string_view ext) {
  std::string buffer;
  return std::string(node_role(path, ext, buffer));
}

// A group's position fixes its bit: "/hooks/" in the fourth group sets bit 3, value 8, which is
// kLogic. Reordering the groups means renumbering that enum.
const std::vector<std::vector<std::string_view>>& role_marker_groups() {
  static const std::vector<std::vector<std::string_view>> groups = {
      {"/test/", "/tests/"},
      {"/components/ui/"},
      {"/pages/", "/components/features/", "/views/", "/screens/"},
      {"/api/", "/services/", "/store/", "/hooks/", "/utils/"}};
  return groups;
}

std::string_view node_role(std::string_view path, std::string_view ext, std::string& buffer) {
  const std::string_view p = text::to_lower_into(path, buffer);
  // Markdown skips the search, since role_from_markers answers "docs" before it looks at a bit.
  return role_from_markers(p, ext, ext == ".md" ? 0 : role_markers().in(p));
}

std::string_view role_from_markers(std::string_view p, std::string_view ext, uint32_t found) {
  if (ext == ".md") return "docs";
  // Tests win over the folder they lie in: "/components/ui/button.test.tsx" is "test", not
  // "shared_ui".
  if ((found & kTestFolder) || ends_with_any(p, {".test.ts", ".spec.ts", ".test.tsx", ".spec.tsx"})) return "test";
  if (found & kSharedUi) return "shared_ui";
  if (found & kUiSurface) return "ui_surface";
  if (found & kLogic) return "logic";
  return "code";
}

int64_t intent_role_weight(std::string_view intent, std::string_view role) {
  // The fallback is the last row, so "general" must stay last. An unknown intent with role "docs"
  // thus weighs -1.
  const WeightRow* row = &INTENT_ROLE_WEIGHTS.back();
  for (const auto& r : INTENT_ROLE_WEIGHTS)
    if (r.intent == intent) row = &r;
  for (std::size_t c = 0; c < ROLE_COLUMNS.size(); ++c)
    if (ROLE_COLUMNS[c] == role) return row->weights[c];
  return 0;
}

}  // namespace corvane::kx
