/*
 * Gives back an empty list from each function, whatever the input; the arguments are not read.
 */
#include "corvane/mapsmith/keywords.hpp"

namespace corvane::mapsmith {

std::vector<std::string> _split_camel(std::string_view) { return {}; }
std::vector<std::string> _name_keywords(std::string_view) { return {}; }
std::vector<std::string> extract_keywords(std::string_view, std::string_view) { return {}; }

}  // namespace corvane::mapsmith
