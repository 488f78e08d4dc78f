#include "corvane/common/line_feeds.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvane::text {

void append_line_feeds(std::string_view text, std::vector<std::size_t>& out) {
  const char* const s = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i newline = _mm_set1_epi8('\n');
  for (; i + 16 <= n; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, newline))); mask != 0;
         mask &= mask - 1)
      out.push_back(i + static_cast<std::size_t>(__builtin_ctz(mask)));
  }
#endif
  for (; i < n; ++i)
    if (s[i] == '\n') out.push_back(i);
}

}  // namespace corvane::text
