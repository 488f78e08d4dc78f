// The heuristic one-to-three-sentence summary of a file.
#pragma once

#include <string>
#include <string_view>

namespace corvane::mapsmith {

namespace decl {
struct CFile;
}

// `path` is the file id; `ext` is lower-cased with its dot. What a C-family
// `content` declares is shared with the file's other steps through `c_file`.
std::string make_summary(std::string_view content, std::string_view path, std::string_view ext,
                          decl::CFile& c_file);

// The text a file's summary leads with: a Python module docstring or the block
// comment opening a TypeScript/JavaScript file, else the first substantial of
// its first lines; at most 120 characters, empty when there is none. Both
// scanners' summaries start from it.
std::string lead_text(std::string_view content, std::string_view ext);

}  // namespace corvane::mapsmith
