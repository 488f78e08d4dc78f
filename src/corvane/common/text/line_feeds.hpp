// The offsets of a text's line feeds, gathered in one pass: the line index of
// every scanned file is built from them.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "corvane/common/text/byte_scan.hpp"  // each_line_feed

namespace corvane::text {

// Appends the byte offset of every "\n" in `text` to `out`, in order.
void append_line_feeds(std::string_view text, std::vector<std::size_t>& out);

}  // namespace corvane::text
