// How deeply a JSON text nests, found without parsing it. Values nested far
// beyond anything the system writes are refused before they are built: the
// JSON library copies, compares and prints values recursively, and a line of
// a few hundred kilobytes of brackets would exhaust the stack.
#pragma once

#include <cstddef>
#include <string_view>

namespace corvane::json {

// Deepest nesting the readers accept, the graph loader's limit too.
inline constexpr std::size_t MAX_NESTING = 256;

// True when `text` opens more than `limit` arrays or objects inside one
// another (brackets inside strings do not count). Malformed text is judged
// only by its brackets; the parser reports the rest.
bool nests_deeper_than(std::string_view text, std::size_t limit = MAX_NESTING);

}  // namespace corvane::json
