// Reading JSON text into nlohmann::ordered_json without its quadratic cost
// (see value_builder.hpp). These readers accept, reject and build exactly
// what ordered_json::parse does, a repeated key included (its first place,
// its last value).
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace corvane::json {

// ordered_json::parse(text): throws the same nlohmann::json::parse_error.
nlohmann::ordered_json parse_ordered(std::string_view text);
// ordered_json::parse(text, nullptr, false): a discarded value for text that
// does not parse.
nlohmann::ordered_json parse_ordered_or_discarded(std::string_view text);

}  // namespace corvane::json
