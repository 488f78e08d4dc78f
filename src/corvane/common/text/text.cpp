/*
 * Checks, repairs, measures, cuts and case-maps UTF-8 text. Raw bytes come in through
 * decode_file_bytes_in_place or the two rewriters, where valid_seq_len judges each sequence;
 * next_cp, on which the white-space helpers rest, decodes without checking and so needs text that
 * is valid already. Functions that give a string_view return a part of their argument or, in
 * to_lower_into, possibly the caller's buffer, so that storage must outlive the result. No state
 * is kept between calls.
 */
#include "corvane/common/text/text.hpp"

#include <cstring>

#include "corvane/common/text/byte_scan.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvane::text {

namespace {

// Length of the well-formed UTF-8 sequence at `i`, or 0 when the byte there
// does not start one (RFC 3629 table: no overlongs, no surrogates, max U+10FFFF).
std::size_t valid_seq_len(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const std::size_t n = s.size();
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  // The bound on k makes a sequence cut off by the end of the text ill-formed instead of reading
  // past it.
  auto cont = [&](std::size_t k, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return k < n && b(k) >= lo && b(k) <= hi;
  };
  // C0 and C1 match no case and give 0: they could only spell an ASCII character in two bytes.
  if (c >= 0xC2 && c <= 0xDF) return cont(i + 1) ? 2 : 0;
  if (c == 0xE0) return cont(i + 1, 0xA0, 0xBF) && cont(i + 2) ? 3 : 0;
  if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return cont(i + 1) && cont(i + 2) ? 3 : 0;
  // ED A0 80 would decode to U+D800, the first surrogate, so the second byte may go no higher than
  // 9F.
  if (c == 0xED) return cont(i + 1, 0x80, 0x9F) && cont(i + 2) ? 3 : 0;
  if (c == 0xF0) return cont(i + 1, 0x90, 0xBF) && cont(i + 2) && cont(i + 3) ? 4 : 0;
  if (c >= 0xF1 && c <= 0xF3) return cont(i + 1) && cont(i + 2) && cont(i + 3) ? 4 : 0;
  if (c == 0xF4) return cont(i + 1, 0x80, 0x8F) && cont(i + 2) && cont(i + 3) ? 4 : 0;
  return 0;
}

// Length of the maximal ill-formed subpart at `i` (Unicode's "maximal subpart"
// rule, which one replacement character stands for).
std::size_t invalid_subpart_len(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  std::size_t want = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) want = 2;
  else if (c >= 0xE0 && c <= 0xEF) want = 3;
  else if (c >= 0xF0 && c <= 0xF4) want = 4;
  else return 1;
  // These narrower limits hold for the second byte alone; the loop widens them again once that
  // byte has passed.
  if (c == 0xE0) lo = 0xA0;
  if (c == 0xED) hi = 0x9F;
  if (c == 0xF0) lo = 0x90;
  if (c == 0xF4) hi = 0x8F;
  // The lead byte is counted already. For E2 82 41, 82 fits and 41 does not, so the length is 2
  // and the "A" survives; for ED A0 80, A0 is above 9F, so the length is 1 and the other two bytes
  // are judged on their own.
  std::size_t k = 1;
  while (k < want && i + k < s.size()) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (b < lo || b > hi) break;
    lo = 0x80;
    hi = 0xBF;
    ++k;
  }
  return k;
}

}  // namespace

namespace {

// Copies the well-formed sequences and puts `stand_in` in place of each
// ill-formed stretch, whose length `skip` gives.
std::string rewrite_invalid(std::string_view bytes, std::string_view stand_in,
                            std::size_t (*skip)(std::string_view, std::size_t)) {
  std::string out;
  // Enough when bytes are dropped; a single bad byte replaced by the three of U+FFFD can outgrow
  // it, and the string then reallocates.
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Copy a run of ASCII in one go: most source text is nothing else.
    std::size_t j = i;
    while (j < bytes.size() && static_cast<unsigned char>(bytes[j]) < 0x80) ++j;
    if (j > i) {
      out.append(bytes.data() + i, j - i);
      i = j;
      continue;
    }
    const std::size_t len = valid_seq_len(bytes, i);
    if (len == 0) {
      out += stand_in;
      // `skip` must give at least 1, or the loop would stay at this byte forever.
      i += skip(bytes, i);
      continue;
    }
    out.append(bytes.data() + i, len);
    i += len;
  }
  return out;
}

// Continuation bytes left behind by a broken sequence are ill-formed on their own, so later turns
// remove them one by one.
std::size_t one_byte(std::string_view, std::size_t) { return 1; }  // resynchronise at the next byte

}  // namespace

std::string drop_invalid_utf8(std::string_view bytes) { return rewrite_invalid(bytes, "", one_byte); }

std::string replace_invalid_utf8(std::string_view bytes) {
  return rewrite_invalid(bytes, "\xEF\xBF\xBD", invalid_subpart_len);
}

void decode_file_bytes_in_place(std::string& s) {
  // Valid text is not copied. Dropping has to come before the line ends: in "\r", FF, "\n" the two
  // line-end bytes become neighbours and then give one "\n" instead of two.
  if (!is_valid_utf8(s)) s = drop_invalid_utf8(s);
  // `w` is where the next kept byte goes. It never passes `i`, so no unread byte is overwritten:
  // "a\r\nb\r" becomes "a\nb\n" and is cut to 4 bytes.
  std::size_t w = s.find('\r');
  if (w == std::string::npos) return;
  for (std::size_t i = w; i < s.size(); ++i) {
    if (s[i] == '\r') {
      s[w++] = '\n';
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      s[w++] = s[i];
    }
  }
  s.resize(w);
}

std::string decode_file_bytes(std::string_view bytes) {
  std::string s(bytes);
  decode_file_bytes_in_place(s);
  return s;
}

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    i = static_cast<std::size_t>(skip_ascii(s.data() + i, s.data() + s.size()) - s.data());
    // The rest was ASCII; valid_seq_len reads the byte at `i` and must not be called at the end.
    if (i >= s.size()) break;
    const std::size_t len = valid_seq_len(s, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// `i` must be below s.size(), since the first byte is read unchecked.
char32_t next_cp(std::string_view s, std::size_t& i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    ++i;
    return c;
  }
  // `extra` is the number of continuation bytes, and the mask keeps the payload bits of the lead
  // byte. E2 82 AC has 2 extra: E2 leaves 2, then 2 << 6 | 02 is 0x82, and 0x82 << 6 | 2C is
  // U+20AC.
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
  char32_t cp = c & (0x3F >> extra);
  ++i;
  while (extra-- > 0 && i < s.size()) {
    cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    ++i;
  }
  return cp;
}

// `cp` is not checked, so callers must pass a code point that UTF-8 can hold. U+00E9 takes the
// two-byte branch: C0 | 3 gives C3 and 80 | 29 gives A9.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Counts the bytes that are not continuation bytes, as each code point has exactly one of those.
std::size_t cp_length(std::string_view s) {
  std::size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

std::size_t cp_to_byte(std::string_view s, std::size_t cp_index) {
  std::size_t seen = 0;
  std::size_t i = 0;
  // Sixteen, then eight bytes at a time while the wanted code point lies
  // beyond them. A byte starts a code point unless it is a continuation byte
  // (10xxxxxx): top bit set and, shifted into the top bit, the next bit clear.
#if defined(__SSE2__)
  for (; i + 16 <= s.size(); i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    const auto top = static_cast<unsigned>(_mm_movemask_epi8(v));
    // Adding a byte to itself shifts it left by one, which brings its second-highest bit to where
    // movemask reads it. C3 has both bits set and is a start; A9 has only the top one and is a
    // continuation byte.
    const auto next = static_cast<unsigned>(_mm_movemask_epi8(_mm_add_epi8(v, v)));
    // Most text is ASCII, and a block without a high bit needs no count.
    const auto starts = top == 0 ? std::size_t{16} : static_cast<std::size_t>(16 - std::popcount(top & ~next));
    // The wanted start lies in this block, so the finer loops below look for it from the same `i`.
    // On equality the block is wholly before it and is skipped.
    if (seen + starts > cp_index) break;
    seen += starts;
  }
#endif
  constexpr std::uint64_t kTopBits = 0x8080808080808080ull;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w = 0;
    std::memcpy(&w, s.data() + i, 8);
    // The shift carries each byte's top bit into its neighbour's lowest bit, which kTopBits masks
    // away. Only a count is taken, so the byte order of the machine does not matter.
    const auto starts = static_cast<std::size_t>(8 - std::popcount(w & ~(w << 1) & kTopBits));
    if (seen + starts > cp_index) break;
    seen += starts;
  }
  for (; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      // `seen` counts the starts before `i`, so equality means that this byte begins the wanted
      // code point.
      if (seen == cp_index) return i;
      ++seen;
    }
  }
  return s.size();
}

std::string_view cp_prefix(std::string_view s, std::size_t n) {
  if (n >= s.size()) return s;  // a code point takes at least one byte
  return s.substr(0, cp_to_byte(s, n));
}

std::vector<std::string_view> split_lines(std::string_view s) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < s.size()) {
    const std::size_t nl = s.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back(s.substr(start));
      break;
    }
    lines.push_back(s.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

bool is_space(char32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
    case 0x1C: case 0x1D: case 0x1E: case 0x1F: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

bool is_upper(char32_t cp) {
  if (cp < 0x80) return cp >= 'A' && cp <= 'Z';
  return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_UPPERCASE);
}


namespace {

// Gives the text back unchanged when any ICU step fails.
std::string icu_case(std::string_view s, bool lower) {
  if (is_ascii(s)) {
    std::string out(s);
    for (char& c : out) {
      if (lower && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (!lower && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
  }
  // UTF-8 -> UTF-16 -> case map -> UTF-8.
  UErrorCode err = U_ZERO_ERROR;
  // UTF-16 never needs more units than UTF-8 has bytes (a four-byte sequence becomes two units);
  // the extra one leaves room for a terminator.
  std::u16string wide(s.size() + 1, u'\0');
  int32_t wide_len = 0;
  u_strFromUTF8(wide.data(), static_cast<int32_t>(wide.size()), &wide_len, s.data(),
                static_cast<int32_t>(s.size()), &err);
  if (U_FAILURE(err)) return std::string(s);
  wide.resize(static_cast<std::size_t>(wide_len));
  // Full case mapping can lengthen text: U+00DF upper-cases to "SS", and some characters become
  // three.
  std::u16string mapped(wide.size() * 3 + 4, u'\0');
  // ICU calls do nothing when handed an error code that already holds a failure, so each step
  // starts from a fresh one.
  err = U_ZERO_ERROR;
  const int32_t mapped_len =
      lower ? u_strToLower(mapped.data(), static_cast<int32_t>(mapped.size()), wide.data(), wide_len, "", &err)
            : u_strToUpper(mapped.data(), static_cast<int32_t>(mapped.size()), wide.data(), wide_len, "", &err);
  if (U_FAILURE(err)) return std::string(s);
  mapped.resize(static_cast<std::size_t>(mapped_len));
  // A single UTF-16 unit takes at most three bytes of UTF-8, and a surrogate pair takes four for
  // its two units.
  std::string out(mapped.size() * 3 + 4, '\0');
  int32_t out_len = 0;
  err = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_len, mapped.data(), mapped_len, &err);
  if (U_FAILURE(err)) return std::string(s);
  out.resize(static_cast<std::size_t>(out_len));
  return out;
}

}  // namespace

std::string to_lower(std::string_view s) { return icu_case(s, true); }
std::string to_upper(std::string_view s) { return icu_case(s, false); }

std::string_view to_lower_into(std::string_view s, std::string& buffer) {
  // Eight bytes at a time: a byte with its top bit set is not ASCII; for
  // ASCII bytes, adding 0x3F sets the top bit from 'A' up and adding 0x25
  // from past 'Z' up, with no carry into the next byte.
  constexpr uint64_t kTop = 0x8080808080808080ULL;
  uint64_t upper = 0;
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    // `i` stays at this block, so the byte loop below meets the non-ASCII byte and hands the whole
    // text to icu_case.
    if (w & kTop) break;
    // "A" is 41, and 41 + 3F = 80 sets the top bit. "Z" is 5A, and 5A + 25 = 7F leaves it clear,
    // while "[" gives 80. Only "A" to "Z" therefore pass both tests.
    upper |= (w + 0x3F3F3F3F3F3F3F3FULL) & ~(w + 0x2525252525252525ULL) & kTop;
  }
  for (; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b >= 0x80) {
      buffer = icu_case(s, true);
      return buffer;
    }
    upper |= b >= 'A' && b <= 'Z';
  }
  if (!upper) return s;
  buffer.assign(s);
  for (char& c : buffer)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return buffer;
}

std::string_view lstrip(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    // Decoding moves `j`, and `i` follows only once the character proved to be white space, so the
    // first other character is kept.
    std::size_t j = i;
    if (!is_space(next_cp(s, j))) break;
    i = j;
  }
  return s.substr(i);
}

std::string_view rstrip(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    // Steps back from the last byte to the start of its character, since next_cp decodes forwards
    // only. For "a" and U+3000, `start` goes from 3 to 1 and `end` then becomes 1.
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t j = start;
    if (!is_space(next_cp(s, j))) break;
    end = start;
  }
  return s.substr(0, end);
}

std::string_view strip(std::string_view s) { return rstrip(lstrip(s)); }

std::string_view lstrip_chars(std::string_view s, std::string_view chars) {
  const std::size_t i = s.find_first_not_of(chars);
  // When every character is stripped, the result is an empty view at the end of `s`, still inside
  // the caller's text.
  return i == std::string_view::npos ? s.substr(s.size()) : s.substr(i);
}

std::string_view rstrip_chars(std::string_view s, std::string_view chars) {
  const std::size_t i = s.find_last_not_of(chars);
  return i == std::string_view::npos ? s.substr(0, 0) : s.substr(0, i + 1);
}

std::string_view strip_chars(std::string_view s, std::string_view chars) {
  return rstrip_chars(lstrip_chars(s, chars), chars);
}

std::vector<std::string_view> split_ws(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  // npos means that no piece is open. In " a b" a piece opens at 1, the space at 2 closes it, and
  // the one opened at 3 is added after the loop.
  std::size_t piece = std::string_view::npos;
  while (i < s.size()) {
    const std::size_t at = i;
    const bool space = is_space(next_cp(s, i));
    if (space) {
      if (piece != std::string_view::npos) out.push_back(s.substr(piece, at - piece));
      piece = std::string_view::npos;
    } else if (piece == std::string_view::npos) {
      piece = at;
    }
  }
  if (piece != std::string_view::npos) out.push_back(s.substr(piece));
  return out;
}

// The text after the last separator is added even when empty, so "a_" gives "a" and "", and an
// empty text gives one empty piece. An empty `sep` would match at `start` without moving it, and
// the loop would not end.
std::vector<std::string_view> split(std::string_view s, std::string_view sep) {
  std::vector<std::string_view> out;
  // Identifiers split at "_" many times a file: one allocation for the pieces.
  if (sep.size() == 1) out.reserve(static_cast<std::size_t>(std::count(s.begin(), s.end(), sep[0])) + 1);
  std::size_t start = 0;
  while (true) {
    const std::size_t at = s.find(sep, start);
    if (at == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, at - start));
    start = at + sep.size();
  }
}

// Counts characters, not bytes: one U+3000 counts as 1, so the result is no byte offset.
std::size_t leading_space_count(std::string_view s) {
  std::size_t n = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    if (!is_space(next_cp(s, i))) break;
    ++n;
  }
  return n;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }
bool ends_with(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }
bool contains(std::string_view s, std::string_view needle) { return s.find(needle) != std::string_view::npos; }

std::size_t count(std::string_view s, std::string_view needle) {
  // An empty needle fits before each code point and at the end: "ab" gives 3.
  if (needle.empty()) return cp_length(s) + 1;
  std::size_t n = 0;
  // Matches do not overlap, as the search goes on behind each one: "aa" occurs once in "aaa".
  for (std::size_t at = s.find(needle); at != std::string_view::npos; at = s.find(needle, at + needle.size())) ++n;
  return n;
}

template <typename Parts>
static std::string join_impl(const Parts& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out.append(sep);
    out.append(parts[i]);
  }
  return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) { return join_impl(parts, sep); }
std::string join(const std::vector<std::string_view>& parts, std::string_view sep) { return join_impl(parts, sep); }

std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  // An empty `from` would match at `start` again and again, so the text is returned as it is.
  if (from.empty()) return std::string(s);
  std::size_t start = 0;
  for (std::size_t at = s.find(from); at != std::string_view::npos; at = s.find(from, start)) {
    out.append(s.substr(start, at - start));
    out.append(to);
    // The search goes on in `s`, behind the match, so inserted text is not searched: replacing "a"
    // by "aa" doubles each "a" once and ends.
    start = at + from.size();
  }
  out.append(s.substr(start));
  return out;
}

}  // namespace corvane::text
