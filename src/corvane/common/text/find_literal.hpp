// Finding a short literal in file text, the first step of every pattern pass
// that is led by a literal: most files hold no occurrence at all, so this
// search reads most of the bytes a pass would otherwise give the pattern.
#pragma once

#include <cstddef>
#include <string_view>

namespace corvane::text {

// Byte offset of the first occurrence of `needle` in `text` at or after
// `from`, std::string_view::npos for none. An empty needle is found at `from`.
std::size_t find_literal(std::string_view text, std::string_view needle, std::size_t from = 0);

}  // namespace corvane::text
