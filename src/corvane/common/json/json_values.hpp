// How loosely typed JSON values from outside producers are read where a rule
// wants a yes or no, or a text.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace corvane::json {

// Null, false, zero, and empty texts, lists and mappings count as absent;
// every other value is present.
bool truthy(const nlohmann::ordered_json& v);

// A text as it is; null as None, booleans as True and False, numbers in
// decimal (a fraction in its shortest round-trip form), lists and mappings as
// one-line JSON.
std::string as_text(const nlohmann::ordered_json& v);

}  // namespace corvane::json
