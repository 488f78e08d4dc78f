// How graph and log values are shown and compared when a rule takes them "as
// text". Scanner graphs hold texts only; hand-made ones may not.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "corvane/common/json/json_values.hpp"

namespace corvane::kx {

// A text as it is; null as None, booleans as True and False, numbers in
// decimal, lists and mappings as one-line JSON.
using json::as_text;

// The value of `key` as text, or `fallback` when the mapping lacks it.
std::string text_or(const nlohmann::ordered_json& obj, const char* key, const std::string& fallback);

// Parses JSON text that stands alone (an option value). Throws
// std::runtime_error with a one-line reason for text that is not JSON: where
// and how it goes wrong, or, as such text may not, that it begins with a
// byte-order mark or nests deeper than any reader follows.
nlohmann::ordered_json parse_json_text(std::string_view text);
// The same for a log line, giving nothing for text refused either way.
std::optional<nlohmann::ordered_json> try_parse_json_text(std::string_view text);

}  // namespace corvane::kx
