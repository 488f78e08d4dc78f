// The byte searches that the JSON readers, the JSON writer and the scanners
// run over whole files and graphs: the end of a plain run inside a JSON
// string, the line feeds of a text, the next of two bytes, the end of an
// ASCII run. Each is written twice: a plain loop that says what it finds, and
// a version that judges sixteen bytes at a time, which the tests hold equal to
// the plain one on every length and alignment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvane::text {

// The bytes that end a run of plain bytes inside a JSON string.
enum class StringStops {
  Json,        // '"', '\\' and control bytes: what any reader must look at
  JsonOrHigh,  // those, and bytes from 0x80 up that start a character a strict reader checks
  Escaped,     // what the writer cannot copy as it is: those, and 0x7F
};

namespace plain {

template <StringStops S>
constexpr bool is_string_stop(unsigned char c) {
  if (c == '"' || c == '\\' || c < 0x20) return true;
  if constexpr (S == StringStops::JsonOrHigh) return c >= 0x80;
  if constexpr (S == StringStops::Escaped) return c >= 0x7F;
  return false;
}

template <StringStops S>
const char* find_string_stop(const char* p, const char* lim) {
  while (p < lim && !is_string_stop<S>(static_cast<unsigned char>(*p))) ++p;
  return p;
}

// The first `a` or `b` at or after `from`, the text size when there is none.
inline std::size_t find_either(std::string_view s, std::size_t from, char a, char b) {
  while (from < s.size() && s[from] != a && s[from] != b) ++from;
  return from;
}

// The line feeds among the 64 bytes at `s`, one bit each.
inline uint64_t line_feed_mask64(const char* s) {
  uint64_t bits = 0;
  for (int k = 0; k < 64; ++k) bits |= static_cast<uint64_t>(s[k] == '\n') << k;
  return bits;
}

// The first byte from 0x80 up in [p, lim), or lim.
inline const char* skip_ascii(const char* p, const char* lim) {
  while (p < lim && static_cast<unsigned char>(*p) < 0x80) ++p;
  return p;
}

}  // namespace plain

#if defined(__SSE2__)
namespace simd {

inline __m128i load16(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline unsigned mask_of(__m128i hits) { return static_cast<unsigned>(_mm_movemask_epi8(hits)); }
inline unsigned byte_mask(__m128i v, char c) { return mask_of(_mm_cmpeq_epi8(v, _mm_set1_epi8(c))); }

// Which of the sixteen bytes of `v` stop a plain run, one bit each.
template <StringStops S>
unsigned string_stop_mask(__m128i v) {
  // As signed bytes, those from 0x80 up are below 0x20 too.
  const __m128i quote_or_backslash =
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
  __m128i stop = _mm_or_si128(quote_or_backslash, _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));
  if constexpr (S == StringStops::Escaped) stop = _mm_or_si128(stop, _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)));
  if constexpr (S == StringStops::Json) stop = _mm_andnot_si128(_mm_cmplt_epi8(v, _mm_setzero_si128()), stop);
  return mask_of(stop);
}

}  // namespace simd
#endif

// The first byte of [p, lim) that ends a plain run inside a JSON string, or
// lim. File text is the bulk of a graph, and its plain runs are long.
template <StringStops S>
[[gnu::always_inline]] inline const char* find_string_stop(const char* p, const char* lim) {
#if defined(__SSE2__)
  for (; lim - p >= 16; p += 16)
    if (const unsigned mask = simd::string_stop_mask<S>(simd::load16(p))) return p + __builtin_ctz(mask);
#endif
  return plain::find_string_stop<S>(p, lim);
}

inline std::size_t find_either(std::string_view s, std::size_t from, char a, char b) {
#if defined(__SSE2__)
  for (; from + 16 <= s.size(); from += 16) {
    const __m128i v = simd::load16(s.data() + from);
    if (const unsigned mask = simd::byte_mask(v, a) | simd::byte_mask(v, b)) return from + __builtin_ctz(mask);
  }
#endif
  return plain::find_either(s, from, a, b);
}

inline uint64_t line_feed_mask64(const char* s) {
#if defined(__SSE2__)
  uint64_t bits = 0;
  for (int k = 0; k < 4; ++k)
    bits |= static_cast<uint64_t>(simd::byte_mask(simd::load16(s + 16 * k), '\n')) << (16 * k);
  return bits;
#else
  return plain::line_feed_mask64(s);
#endif
}

// Calls `fn(i)` for the offset `i` of every "\n" at or after `from`, in
// order, until `fn` returns false. Source lines are short, so a search call
// per line would cost more than the bytes it reads.
template <typename Fn>
void each_line_feed(std::string_view text, std::size_t from, Fn&& fn) {
  const char* const s = text.data();
  const std::size_t n = text.size();
  std::size_t i = from;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16)
    for (unsigned mask = simd::byte_mask(simd::load16(s + i), '\n'); mask != 0; mask &= mask - 1)
      if (!fn(i + static_cast<std::size_t>(__builtin_ctz(mask)))) return;
#endif
  for (; i < n; ++i)
    if (s[i] == '\n' && !fn(i)) return;
}

// The first byte from 0x80 up in [p, lim), or lim: stored graphs and source
// files are mostly ASCII.
inline const char* skip_ascii(const char* p, const char* lim) {
#if defined(__SSE2__)
  for (; lim - p >= 16; p += 16)
    if (const unsigned mask = simd::mask_of(simd::load16(p))) return p + __builtin_ctz(mask);
#endif
  return plain::skip_ascii(p, lim);
}

}  // namespace corvane::text
