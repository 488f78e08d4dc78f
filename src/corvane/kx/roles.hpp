// What kind of code a node probably holds, from its id and extension alone,
// and how much each query intent wants that kind.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::kx {

// One of "docs", "test", "shared_ui", "ui_surface", "logic", "code".
std::string node_role(std::string_view path, std::string_view ext);
// The same name, for loops over many nodes: `buffer` takes the lower-cased
// path when it is not lower-case ASCII already.
std::string_view node_role(std::string_view path, std::string_view ext, std::string& buffer);

// The groups of folder markers node_role looks for, for a caller that finds
// them in its own pass over the lower-cased path, as the first groups of its
// MarkerGroups.
const std::vector<std::vector<std::string_view>>& role_marker_groups();
// node_role of a lower-cased ASCII path, from the role marker groups found in
// it (bit g for group g).
std::string_view role_from_markers(std::string_view lowered_path, std::string_view ext, uint32_t found);

// The weight of `role` for `intent`; an unknown intent weighs as "general",
// an unknown role as 0.
int64_t intent_role_weight(std::string_view intent, std::string_view role);

}  // namespace corvane::kx
