#include "corvane/mapsmith_ast/keywords.hpp"
namespace corvane::mapsmith_ast {
std::vector<std::string> extract_keywords(std::string_view, std::string_view) { return {}; }
}
