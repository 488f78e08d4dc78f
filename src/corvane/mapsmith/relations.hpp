// Import, require, include and reference relations found in a file's text.
#pragma once

#include <string_view>
#include <vector>

#include "corvane/mapsmith/records.hpp"

namespace corvane::mapsmith {

// `path` is the path as the walk yielded it; the edges start at its file id.
std::vector<EdgeRecord> parse_relations(std::string_view path, std::string_view text, std::string_view root);

}  // namespace corvane::mapsmith
