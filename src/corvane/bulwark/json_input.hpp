// Reading the JSON documents the guard is handed: the hook event and the
// assistant's action graph. Both must be well-formed UTF-8 without a
// byte-order mark; anything else reads as nothing.
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace corvane::bulwark {

// Well-formed UTF-8 that does not begin with a byte-order mark.
bool is_plain_utf8(std::string_view text);

std::optional<nlohmann::ordered_json> parse_strict_json(std::string_view text);

// Null, false, zero, and empty strings, lists and objects count as absent.
bool truthy(const nlohmann::ordered_json& v);

}  // namespace corvane::bulwark
