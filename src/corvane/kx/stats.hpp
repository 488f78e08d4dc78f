// Totals of the token-usage log that the assistant's tooling writes.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvane::kx {

// {"event_count", "total_tokens", "by_mode", "recent"} over the records.
// Throws for a record that is not a mapping, a token value that is not a
// whole number, and a sum beyond the 64-bit range.
nlohmann::ordered_json token_stats(const std::vector<nlohmann::ordered_json>& records);

// "Events: n", "Total tokens: n", then "- mode: n" by mode text.
std::string stats_text(const nlohmann::ordered_json& stats);

}  // namespace corvane::kx
