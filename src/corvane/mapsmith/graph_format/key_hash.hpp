// The hash the spooled lists check repeated keys with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace corvane::mapsmith {

// A 64-bit hash of a key for the lists' repeat checks, sixteen bytes a step
// folded through a 128-bit product. Any hash serves, as equal hashes are
// confirmed against the text; this one costs about half of what std::hash does on keys
// of a hundred bytes. The constants have bytes above 0x7F, so no word of
// the (ASCII) JSON text cancels one to zero and wipes the state.
inline uint64_t key_hash(std::string_view key) {
  __extension__ using Wide = unsigned __int128;
  constexpr uint64_t k0 = 0xa0761d6478bd642f, k1 = 0xe7037ed1a0b428db, k2 = 0x8ebc6af09c88c6e3;
  const auto fold = [](uint64_t a, uint64_t b) {
    const Wide r = static_cast<Wide>(a) * b;
    return static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64);
  };
  const auto word = [](const char* q) {
    uint64_t v;
    std::memcpy(&v, q, 8);
    return v;
  };
  const auto half = [](const char* q) {
    uint32_t v;
    std::memcpy(&v, q, 4);
    return uint64_t{v};
  };
  const char* p = key.data();
  std::size_t n = key.size();
  uint64_t h = fold(n ^ k0, k2);
  for (; n > 16; p += 16, n -= 16) h = fold(word(p) ^ k1, word(p + 8) ^ h ^ k2);
  // The last one to sixteen bytes, as two words that may overlap.
  uint64_t a = 0, b = 0;
  if (n >= 8) {
    a = word(p);
    b = word(p + n - 8);
  } else if (n >= 4) {
    a = half(p);
    b = half(p + n - 4);
  } else if (n > 0) {
    a = uint64_t{static_cast<unsigned char>(p[0])} << 16 | uint64_t{static_cast<unsigned char>(p[n / 2])} << 8 |
        static_cast<unsigned char>(p[n - 1]);
  }
  return fold(a ^ k1, b ^ h ^ k2) ^ fold(h ^ k0, n ^ k1);
}

}  // namespace corvane::mapsmith
