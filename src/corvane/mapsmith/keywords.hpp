// Keywords: identifier keywords of a declared name, and the keyword list of a
// whole file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvane::mapsmith {

// Splits an identifier at camel-case and snake-case boundaries.
std::vector<std::string> _split_camel(std::string_view name);
// Up to 10 keyword tokens of an identifier.
std::vector<std::string> _name_keywords(std::string_view name);
// Up to 80 keyword tokens of a file's text; `ext` is lower-cased with its dot.
std::vector<std::string> extract_keywords(std::string_view content, std::string_view ext);

}  // namespace corvane::mapsmith
