// Totals of the token-usage log that the assistant's tooling writes.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace corvane::kx {

// {"event_count", "total_tokens", "by_mode", "recent"} over the records of
// the JSON-lines log at `path` (none when it is missing), read a slice at a
// time: memory holds the sums and the last records, whatever the log's
// length. Throws, once the whole log has been read, for a log that cannot be
// read or decoded, else for the first record that is not a mapping, whose
// token value is not a whole number, or that takes a sum beyond the 64-bit
// range.
nlohmann::ordered_json token_stats(const std::string& path);

// "Events: n", "Total tokens: n", then "- mode: n" by mode text.
std::string stats_text(const nlohmann::ordered_json& stats);

}  // namespace corvane::kx
