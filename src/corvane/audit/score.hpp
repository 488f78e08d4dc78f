// The debt score: one number from 0 to 100 for a finished audit, with its
// level word and colour.
#pragma once

#include <cstdint>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace corvane::audit {

int64_t debt_score(const nlohmann::ordered_json& r);
// "green", "yellow" or "red".
std::string_view debt_color(double score);
// "LOW", "MEDIUM" or "HIGH".
std::string_view debt_level(double score);

}  // namespace corvane::audit
