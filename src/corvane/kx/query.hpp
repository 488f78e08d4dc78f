// Reading a natural-language query: its search terms, an HTTP route it may
// name, its intent, and whether it names a feature area of the product.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::kx {

// Distinct lower-case runs of ASCII letters, digits and "_", at least two
// long, stop words left out, in order of first occurrence.
std::vector<std::string> tokenize_query(std::string_view text);

struct Route {
  std::string method;               // "GET", "POST"... or empty
  std::vector<std::string> segments;  // lower-case, placeholders unwrapped
};
Route extract_route(std::string_view query);

// How many of `terms` occur in the lower-cased text (each entry counted once).
int64_t score_text(std::string_view text, const std::vector<std::string>& terms);
// The same count over text that is already lower-cased.
int64_t count_terms_in_lowered(std::string_view lowered, const std::vector<std::string>& terms);

// One of "debug", "explain", "test", "refactor", "feature", "edit", "general".
std::string classify_intent(std::string_view query);

// Whether the already lower-cased query names a feature area.
bool query_scoped_to_feature(std::string_view q);

}  // namespace corvane::kx
