#include "corvane/common/text/line_feeds.hpp"

#include <bit>
#include <cstdint>

namespace corvane::text {

// The baseline processor has no population-count instruction, and the
// library call standing in for it costs more than finding the line feeds;
// where the processor has one, a copy built for it is chosen at load time.
// ThreadSanitizer instruments the resolver that makes that choice, and it runs
// while the program is loaded, before the sanitizer's runtime is up: such a
// build takes the plain copy.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("popcnt", "default")))
#endif
void append_line_feeds(std::string_view text, std::vector<std::size_t>& out) {
  const char* const s = text.data();
  const std::size_t n = text.size();
  const std::size_t whole = n - n % 64;
  // Counted first, so that the offsets can be written without a check per
  // line: a 64-byte stretch of source holds a few line feeds, and the first
  // four of each are written whether they exist or not (the spare slots are
  // overwritten or cut off), which spares a hard-to-predict branch per line.
  std::size_t count = 0;
  for (std::size_t i = 0; i < whole; i += 64) count += static_cast<std::size_t>(std::popcount(line_feed_mask64(s + i)));
  std::size_t k = out.size();
  out.resize(k + count + 4);
  std::size_t* const dst = out.data();
  for (std::size_t i = 0; i < whole; i += 64) {
    uint64_t bits = line_feed_mask64(s + i);
    const auto found = static_cast<std::size_t>(std::popcount(bits));
    for (int j = 0; j < 4; ++j) {
      dst[k + static_cast<std::size_t>(j)] = i + static_cast<std::size_t>(std::countr_zero(bits));
      bits &= bits - 1;
    }
    for (std::size_t j = 4; j < found; ++j) {
      dst[k + j] = i + static_cast<std::size_t>(std::countr_zero(bits));
      bits &= bits - 1;
    }
    k += found;
  }
  out.resize(k);
  for (std::size_t i = whole; i < n; ++i)
    if (s[i] == '\n') out.push_back(i);
}

}  // namespace corvane::text
