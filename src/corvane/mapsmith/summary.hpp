// The heuristic one-to-three-sentence summary of a file.
#pragma once

#include <string>
#include <string_view>

namespace corvane::mapsmith {

// `path` is the file id; `ext` is lower-cased with its dot.
std::string _make_summary(std::string_view content, std::string_view path, std::string_view ext);

}  // namespace corvane::mapsmith
