// The summary of a file scanned by the syntax-tree scanner.
#pragma once

#include <string>
#include <string_view>

namespace corvane::mapsmith_ast {

// Up to three sentences, cut to 250 characters: a lead from the opening
// docstring or block comment (or one of the first five lines), "Handles " and
// the file's domain words from its path, and for Python, TypeScript and
// JavaScript "Contains N ..." with its first definitions. `path` is the file
// id; `ext` is lower-cased with its dot.
std::string make_summary(std::string_view content, std::string_view path, std::string_view ext);

}  // namespace corvane::mapsmith_ast
