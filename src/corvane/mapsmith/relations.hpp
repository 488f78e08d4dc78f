// Import, require, include and reference relations found in a file's text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "corvane/mapsmith/records.hpp"

namespace corvane::mapsmith {

// `path` is the path as the walk yielded it; the edges start at its file id.
std::vector<EdgeRecord> parse_relations(std::string_view path, std::string_view text, std::string_view root);

// The same for a file whose id is already known, appending to `out`;
// `written_ext` is the extension as the file name spells it.
void _parse_relations_into(const std::string& from, std::string_view written_ext, std::string_view text,
                           std::vector<EdgeRecord>& out);

}  // namespace corvane::mapsmith
