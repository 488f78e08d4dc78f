// What kind of code a node probably holds, from its id and extension alone,
// and how much each query intent wants that kind.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane::kx {

// One of "docs", "test", "shared_ui", "ui_surface", "logic", "code".
std::string node_role(std::string_view path, std::string_view ext);
// The same name, for loops over many nodes: `buffer` takes the lower-cased
// path when it is not lower-case ASCII already.
std::string_view node_role(std::string_view path, std::string_view ext, std::string& buffer);

// The weight of `role` for `intent`; an unknown intent weighs as "general",
// an unknown role as 0.
int64_t intent_role_weight(std::string_view intent, std::string_view role);

}  // namespace corvane::kx
