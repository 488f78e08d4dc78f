// The line feeds of a text, found sixteen bytes at a time: source lines are
// short, so a search call per line costs more than the bytes it reads.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace corvane::text {

// Appends the byte offset of every "\n" in `text` to `out`, in order.
void append_line_feeds(std::string_view text, std::vector<std::size_t>& out);

}  // namespace corvane::text
