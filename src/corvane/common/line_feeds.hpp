// The line feeds of a text, found sixteen bytes at a time: source lines are
// short, so a search call per line costs more than the bytes it reads.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvane::text {

// Calls `fn(i)` for the offset `i` of every "\n" at or after `from`, in
// order, until `fn` returns false.
template <typename Fn>
void each_line_feed(std::string_view text, std::size_t from, Fn&& fn) {
  const char* const s = text.data();
  const std::size_t n = text.size();
  std::size_t i = from;
#if defined(__SSE2__)
  const __m128i newline = _mm_set1_epi8('\n');
  for (; i + 16 <= n; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, newline))); mask != 0;
         mask &= mask - 1)
      if (!fn(i + static_cast<std::size_t>(__builtin_ctz(mask)))) return;
  }
#endif
  for (; i < n; ++i)
    if (s[i] == '\n' && !fn(i)) return;
}

// Appends the byte offset of every "\n" in `text` to `out`, in order.
void append_line_feeds(std::string_view text, std::vector<std::size_t>& out);

}  // namespace corvane::text
