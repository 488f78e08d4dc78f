#include "corvane/common/text/find_literal.hpp"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvane::text {

namespace {

std::size_t offset_of(const void* hit, const char* base) {
  return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - base) : std::string_view::npos;
}

}  // namespace

std::size_t find_literal(std::string_view text, std::string_view needle, std::size_t from) {
  constexpr std::size_t npos = std::string_view::npos;
  if (from > text.size()) return npos;
  const std::size_t k = needle.size();
  if (k == 0) return from;
  const char* const s = text.data();
  const std::size_t n = text.size();
  if (k == 1) return offset_of(std::memchr(s + from, needle[0], n - from), s);
  std::size_t i = from;
#if defined(__SSE2__)
  // Sixteen start positions at a time: a start is a candidate only where the
  // needle's first byte and its last byte both sit at the right distance,
  // which source text rarely offers, so the byte-wise check seldom runs.
  const __m128i first = _mm_set1_epi8(needle[0]);
  const __m128i last = _mm_set1_epi8(needle[k - 1]);
  for (; i + k - 1 + 16 <= n; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + k - 1));
    unsigned mask =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
    while (mask != 0) {
      const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
      std::size_t j = 1;
      while (j + 1 < k && s[at + j] == needle[j]) ++j;
      if (j + 1 >= k) return at;
      mask &= mask - 1;
    }
  }
#endif
  if (i >= n) return npos;
  return offset_of(::memmem(s + i, n - i, needle.data(), k), s);
}

}  // namespace corvane::text
