#include "corvane/common/md5_lanes.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "corvane/common/md5.hpp"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define CORVANE_MD5_LANES 1
#endif

namespace corvane::md5 {

#ifdef CORVANE_MD5_LANES

namespace {

constexpr std::size_t kBlock = 64;

// The MD5 round constants and shifts (RFC 1321).
constexpr std::array<uint32_t, 64> kK = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr std::array<int, 16> kShift = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};
constexpr std::array<uint32_t, 4> kInit = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

// One message in a lane: its whole 64-byte blocks are read in place, the
// rest with the padding and the bit length from `tail`.
struct Lane {
  std::size_t text = 0;  // index into the texts
  const char* data = nullptr;
  std::size_t whole = 0;   // whole blocks of the text
  std::size_t blocks = 0;  // whole blocks and tail blocks
  std::size_t next = 0;    // the block to compress next
  bool active = false;
  unsigned char tail[2 * kBlock];

  void start(std::size_t index, std::string_view t) {
    text = index;
    data = t.data();
    whole = t.size() / kBlock;
    const std::size_t rest = t.size() % kBlock;
    const std::size_t tail_blocks = rest < 56 ? 1 : 2;
    std::memset(tail, 0, sizeof tail);
    if (rest > 0) std::memcpy(tail, t.data() + whole * kBlock, rest);
    tail[rest] = 0x80;
    const uint64_t bits = static_cast<uint64_t>(t.size()) * 8;
    for (int i = 0; i < 8; ++i) tail[tail_blocks * kBlock - 8 + i] = static_cast<unsigned char>(bits >> (8 * i));
    blocks = whole + tail_blocks;
    next = 0;
    active = true;
  }

  const unsigned char* block() const {
    if (next < whole) return reinterpret_cast<const unsigned char*>(data) + next * kBlock;
    return tail + (next - whole) * kBlock;
  }
};

// The state of every lane: A, B, C and D, lane i at index i.
template <int N>
using LaneState = std::array<std::array<uint32_t, N>, 4>;

// Which message word step `I` reads.
constexpr int word_of(int i) {
  const int round = i / 16;
  return round == 0 ? i : round == 1 ? (5 * i + 1) % 16 : round == 2 ? (3 * i + 5) % 16 : (7 * i) % 16;
}
constexpr int shift_of(int i) { return kShift[(i / 16) * 4 + i % 4]; }

#define CORVANE_AVX2 __attribute__((target("avx2")))
#define CORVANE_AVX512 __attribute__((target("avx512f")))

// Eight lanes in 256-bit vectors.
struct Avx2 {
  static constexpr int kWidth = 8;

  template <int R>
  CORVANE_AVX2 static __m256i mix(__m256i b, __m256i c, __m256i d) {
    if constexpr (R == 0) return _mm256_xor_si256(d, _mm256_and_si256(b, _mm256_xor_si256(c, d)));  // (b&c)|(~b&d)
    if constexpr (R == 1) return _mm256_xor_si256(c, _mm256_and_si256(d, _mm256_xor_si256(b, c)));  // (d&b)|(~d&c)
    if constexpr (R == 2) return _mm256_xor_si256(_mm256_xor_si256(b, c), d);
    return _mm256_xor_si256(c, _mm256_or_si256(b, _mm256_xor_si256(d, _mm256_set1_epi32(-1))));  // c^(b|~d)
  }

  template <int I>
  CORVANE_AVX2 static void step(__m256i& a, __m256i b, __m256i c, __m256i d, const __m256i* w) {
    constexpr int shift = shift_of(I);
    __m256i f = _mm256_add_epi32(_mm256_add_epi32(mix<I / 16>(b, c, d), a),
                                 _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(kK[I])), w[word_of(I)]));
    f = _mm256_or_si256(_mm256_slli_epi32(f, shift), _mm256_srli_epi32(f, 32 - shift));
    a = _mm256_add_epi32(b, f);
  }

  // Four steps, the registers taking each other's parts in turn.
  template <int... J>
  CORVANE_AVX2 static void steps(std::integer_sequence<int, J...>, __m256i& a, __m256i& b, __m256i& c, __m256i& d,
                                 const __m256i* w) {
    ((step<4 * J>(a, b, c, d, w), step<4 * J + 1>(d, a, b, c, w), step<4 * J + 2>(c, d, a, b, w),
      step<4 * J + 3>(b, c, d, a, w)),
     ...);
  }

  // Words j of the eight blocks, lane i in element i: an 8x8 transpose of
  // each half of the blocks.
  CORVANE_AVX2 static void transpose(const unsigned char* const* blocks, int half, __m256i* w) {
    __m256i r[8];
    for (int i = 0; i < kWidth; ++i) r[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(blocks[i] + 32 * half));
    const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]), t1 = _mm256_unpackhi_epi32(r[0], r[1]);
    const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]), t3 = _mm256_unpackhi_epi32(r[2], r[3]);
    const __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]), t5 = _mm256_unpackhi_epi32(r[4], r[5]);
    const __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]), t7 = _mm256_unpackhi_epi32(r[6], r[7]);
    const __m256i u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
    const __m256i u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
    const __m256i u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
    const __m256i u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
    w[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
    w[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
    w[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
    w[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
    w[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
    w[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
    w[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
    w[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
  }

  // One 64-byte block of each lane compressed into the lanes' state.
  CORVANE_AVX2 static void compress(const unsigned char* const* blocks, LaneState<kWidth>& state) {
    __m256i w[16];
    transpose(blocks, 0, w);
    transpose(blocks, 1, w + 8);
    __m256i v[4];
    for (int k = 0; k < 4; ++k) v[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(state[k].data()));
    __m256i a = v[0], b = v[1], c = v[2], d = v[3];
    steps(std::make_integer_sequence<int, 16>{}, a, b, c, d, w);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(state[0].data()), _mm256_add_epi32(v[0], a));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(state[1].data()), _mm256_add_epi32(v[1], b));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(state[2].data()), _mm256_add_epi32(v[2], c));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(state[3].data()), _mm256_add_epi32(v[3], d));
  }
};

// The truth table of a three-input bit function, as the ternary-logic
// instruction takes it (first input the high index bit).
template <typename F>
constexpr int truth_table(F f) {
  int table = 0;
  for (int i = 0; i < 8; ++i) table |= (f((i >> 2) & 1, (i >> 1) & 1, i & 1) & 1) << i;
  return table;
}

// Sixteen lanes in 512-bit vectors, each round function one instruction.
struct Avx512 {
  static constexpr int kWidth = 16;

  template <int R>
  static constexpr int kMix = truth_table([](int b, int c, int d) {
    if constexpr (R == 0) return (b & c) | (~b & d);
    if constexpr (R == 1) return (d & b) | (~d & c);
    if constexpr (R == 2) return b ^ c ^ d;
    return c ^ (b | ~d);
  });

  template <int I>
  CORVANE_AVX512 static void step(__m512i& a, __m512i b, __m512i c, __m512i d, const __m512i* w) {
    const __m512i f = _mm512_add_epi32(_mm512_add_epi32(_mm512_ternarylogic_epi32(b, c, d, kMix<I / 16>), a),
                                       _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(kK[I])), w[word_of(I)]));
    // The zero-masked form with every lane selected: the plain one starts from
    // an undefined vector, which GCC 12 reports as uninitialised.
    constexpr int shift = shift_of(I);
    a = _mm512_add_epi32(b, _mm512_maskz_rol_epi32(0xFFFF, f, shift));
  }

  template <int... J>
  CORVANE_AVX512 static void steps(std::integer_sequence<int, J...>, __m512i& a, __m512i& b, __m512i& c, __m512i& d,
                                   const __m512i* w) {
    ((step<4 * J>(a, b, c, d, w), step<4 * J + 1>(d, a, b, c, w), step<4 * J + 2>(c, d, a, b, w),
      step<4 * J + 3>(b, c, d, a, w)),
     ...);
  }

  CORVANE_AVX512 static void compress(const unsigned char* const* blocks, LaneState<kWidth>& state) {
    // Word j of every lane's block side by side.
    alignas(64) uint32_t words[16][kWidth];
    for (int i = 0; i < kWidth; ++i)
      for (int j = 0; j < 16; ++j) std::memcpy(&words[j][i], blocks[i] + 4 * j, 4);
    __m512i w[16];
    for (int j = 0; j < 16; ++j) w[j] = _mm512_load_si512(words[j]);
    __m512i v[4];
    for (int k = 0; k < 4; ++k) v[k] = _mm512_loadu_si512(state[k].data());
    __m512i a = v[0], b = v[1], c = v[2], d = v[3];
    steps(std::make_integer_sequence<int, 16>{}, a, b, c, d, w);
    _mm512_storeu_si512(state[0].data(), _mm512_add_epi32(v[0], a));
    _mm512_storeu_si512(state[1].data(), _mm512_add_epi32(v[1], b));
    _mm512_storeu_si512(state[2].data(), _mm512_add_epi32(v[2], c));
    _mm512_storeu_si512(state[3].data(), _mm512_add_epi32(v[3], d));
  }
};

std::string hex8_of(uint32_t a) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(8, '0');
  for (int i = 0; i < 4; ++i) {
    const auto byte = static_cast<unsigned char>(a >> (8 * i));
    out[2 * i] = kHex[byte >> 4];
    out[2 * i + 1] = kHex[byte & 0xF];
  }
  return out;
}

// Each lane takes the next waiting text when its own is done, so texts of
// different lengths keep all lanes busy.
template <typename Engine>
void hex8_lanes(std::span<const std::string_view> texts, std::vector<std::string>& out) {
  constexpr int kWidth = Engine::kWidth;
  static const unsigned char kIdle[kBlock] = {};
  std::array<Lane, kWidth> lanes;
  LaneState<kWidth> state{};
  std::size_t waiting = 0;
  int active = 0;
  const auto refill = [&](int i) {
    lanes[i].active = waiting < texts.size();
    if (!lanes[i].active) return;
    lanes[i].start(waiting, texts[waiting]);
    ++waiting;
    for (int k = 0; k < 4; ++k) state[k][i] = kInit[k];
    ++active;
  };
  for (int i = 0; i < kWidth; ++i) refill(i);
  while (active > 0) {
    const unsigned char* blocks[kWidth];
    for (int i = 0; i < kWidth; ++i) blocks[i] = lanes[i].active ? lanes[i].block() : kIdle;
    Engine::compress(blocks, state);
    for (int i = 0; i < kWidth; ++i) {
      Lane& lane = lanes[i];
      if (!lane.active || ++lane.next < lane.blocks) continue;
      out[lane.text] = hex8_of(state[0][i]);
      --active;
      refill(i);
    }
  }
}

}  // namespace

bool lanes_supported(Lanes lanes) {
  static const bool kAvx512 = __builtin_cpu_supports("avx512f");
  static const bool kAvx2 = __builtin_cpu_supports("avx2");
  return lanes == Lanes::k1 || (lanes == Lanes::k8 && kAvx2) || (lanes == Lanes::k16 && kAvx512);
}

std::vector<std::string> hex8_each(std::span<const std::string_view> texts, Lanes lanes) {
  std::vector<std::string> out(texts.size());
  if (lanes == Lanes::k16) {
    hex8_lanes<Avx512>(texts, out);
  } else if (lanes == Lanes::k8) {
    hex8_lanes<Avx2>(texts, out);
  } else {
    for (std::size_t i = 0; i < texts.size(); ++i) out[i] = hex8(texts[i]);
  }
  return out;
}

std::vector<std::string> hex8_each(std::span<const std::string_view> texts) {
  // Lanes without a text of their own still do the work of one; a single
  // text is quicker alone.
  if (texts.size() >= 4 && lanes_supported(Lanes::k16)) return hex8_each(texts, Lanes::k16);
  if (texts.size() >= 2 && lanes_supported(Lanes::k8)) return hex8_each(texts, Lanes::k8);
  return hex8_each(texts, Lanes::k1);
}

#else

bool lanes_supported(Lanes lanes) { return lanes == Lanes::k1; }

std::vector<std::string> hex8_each(std::span<const std::string_view> texts, Lanes) {
  std::vector<std::string> out;
  out.reserve(texts.size());
  for (const std::string_view t : texts) out.push_back(hex8(t));
  return out;
}

std::vector<std::string> hex8_each(std::span<const std::string_view> texts) { return hex8_each(texts, Lanes::k1); }

#endif

}  // namespace corvane::md5
