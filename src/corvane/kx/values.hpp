// How graph and log values are shown and compared when a rule takes them "as
// text". Scanner graphs hold texts only; hand-made ones may not.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace corvane::kx {

// A text as it is; null as None, booleans as True and False, numbers in
// decimal, lists and mappings as one-line JSON.
std::string as_text(const nlohmann::ordered_json& v);

// The value of `key` as text, or `fallback` when the mapping lacks it.
std::string text_or(const nlohmann::ordered_json& obj, const char* key, const std::string& fallback);

}  // namespace corvane::kx
