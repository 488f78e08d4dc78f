// Import, require, include and reference relations found in a file's text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "corvane/common/regex.hpp"
#include "corvane/mapsmith/graph_format/records.hpp"

namespace corvane::mapsmith {

// The relations of a file's text, appended to `out`, each starting at the
// file id `from`; `written_ext` is the extension as the file name spells it
// (Main.JAVA gets no Java rule).
void parse_relations_into(const std::string& from, std::string_view written_ext, std::string_view text,
                           std::vector<EdgeRecord>& out);

// The import rules run over every file, by either scanner: Go import blocks
// and single imports, ES imports with a from clause, require calls, then
// Python's import and from-import lines. The module is group 1.
namespace import_patterns {
extern const re::Regex go_import;
extern const re::Regex es_import_from;
extern const re::Regex require_call;
extern const re::Regex import_line;
extern const re::Regex from_import_line;
}  // namespace import_patterns

}  // namespace corvane::mapsmith
