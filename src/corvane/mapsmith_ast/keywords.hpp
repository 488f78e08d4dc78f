// The keyword list of a file scanned by the syntax-tree scanner: route words
// and the declaration names of its language, read with regular expressions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvane::mapsmith_ast {

// Up to 80 keywords, earliest added first: route registrations in any file,
// then exported declarations and export lists (".ts", ".tsx", ".js", ".jsx"),
// first-column definitions (".py"), or functions, methods and struct and
// interface types (".go"). `ext` is lower-cased with its dot.
std::vector<std::string> extract_keywords(std::string_view content, std::string_view ext);

}  // namespace corvane::mapsmith_ast
