// How loosely typed JSON values of outside producers are read: which values
// count as empty, the text form of a value written where text is expected,
// and the first n elements of a list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "corvane/common/json/json_values.hpp"

namespace corvane::satchel {

using nlohmann::ordered_json;

// Absent, null, false, zero, "", [] and {} are empty.
inline bool is_empty(const ordered_json& v) { return !json::truthy(v); }
inline bool is_empty(const ordered_json* v) { return v == nullptr || is_empty(*v); }

// Member `key` of an object, or nullptr (also when `obj` is not an object).
const ordered_json* member(const ordered_json& obj, const char* key);

// The first `n` elements of a list value as texts; a text counts as the list
// of its characters. Elements that are not texts, and values that are neither
// list nor text, are refused.
std::vector<std::string> first_texts(const ordered_json& v, std::size_t n);
std::string join(const std::vector<std::string>& parts, const char* sep);

}  // namespace corvane::satchel
