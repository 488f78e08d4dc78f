#include "corvane/common/json/json.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "corvane/common/text/byte_scan.hpp"
#include "corvane/common/text/text.hpp"

namespace corvane::json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

char* put_u_escape(char* w, unsigned v) {
  w[0] = '\\';
  w[1] = 'u';
  w[2] = kHex[(v >> 12) & 0xF];
  w[3] = kHex[(v >> 8) & 0xF];
  w[4] = kHex[(v >> 4) & 0xF];
  w[5] = kHex[v & 0xF];
  return w + 6;
}

// The letter of a two-character escape ("\\n"), or 0.
constexpr std::array<char, 256> kShortForm = [] {
  std::array<char, 256> t{};
  t['"'] = '"';
  t['\\'] = '\\';
  t['\b'] = 'b';
  t['\f'] = 'f';
  t['\n'] = 'n';
  t['\r'] = 'r';
  t['\t'] = 't';
  return t;
}();

#if defined(__SSE2__)
// Which of sixteen bytes are not plain (0x00-0x1F, 0x7F and up, '"', '\\'),
// as bits of a mask.
unsigned special_mask(__m128i v) { return text::simd::string_stop_mask<text::StringStops::Escaped>(v); }

// The n < 16 bytes at p in the low lanes, zeros above, read without touching
// a byte outside them: two loads that may overlap, the second shifted into
// place. Keys, names and keywords are mostly this short.
__m128i load_short(const char* p, std::size_t n) {
  uint64_t lo = 0, hi = 0;
  if (n >= 8) {
    std::memcpy(&lo, p, 8);
    if (n > 8) {
      std::memcpy(&hi, p + n - 8, 8);
      hi >>= 8 * (16 - n);
    }
  } else if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + n - 4, 4);
    lo = a | (uint64_t{b} << (8 * (n - 4)));
  } else if (n > 0) {
    const auto at = [p](std::size_t i) { return uint64_t{static_cast<unsigned char>(p[i])} << (8 * i); };
    lo = at(0) | at(n / 2) | at(n - 1);
  }
  return _mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo));
}
#else
bool is_plain(unsigned char d) { return !text::plain::is_string_stop<text::StringStops::Escaped>(d); }
#endif

#if defined(__SSE2__)
// Writes the sixteen bytes at `p` to `w` with their two-character escapes
// and moves both on; with at least thirty-two bytes left in the text, so
// that the block's rest can be read as a whole block. Kernel-style code has
// a line feed and tabs in nearly every block: they are all taken from one
// mask, where finding each plain run afresh judged the block again after
// every escape. Stops at the first byte with no short form, left for the
// caller, and returns false. Writes at most 48 bytes at `w`.
bool escape_block(const char*& p, char*& w) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(w), v);
  unsigned mask = special_mask(v);
  unsigned at = 0;  // bytes of the block written so far
  while (mask != 0) {
    const auto k = static_cast<unsigned>(__builtin_ctz(mask));
    w += k - at;  // the plain bytes before it, stored already
    const char f = kShortForm[static_cast<unsigned char>(p[k])];
    if (f == 0) {
      p += k;
      return false;
    }
    w[0] = '\\';
    w[1] = f;
    w += 2;
    at = k + 1;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)));
    mask &= mask - 1;
  }
  w += 16 - at;
  p += 16;
  return true;
}
#endif

// Copies the plain bytes (printable ASCII other than '"' and '\\') at the
// start of the next sixteen bytes of [p, end) to `w`; returns how many. Up to
// sixteen bytes may be stored at `w` whatever the count. Contents are mostly
// short runs between line feeds and tabs, so a block is judged and stored
// whole, with no call per run.
std::size_t copy_plain16(const char* p, const char* end, char* w) {
#if defined(__SSE2__)
  // A short block is padded with zeros, which end the plain run at its end.
  const auto n = static_cast<std::size_t>(end - p);
  const __m128i v = n >= 16 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)) : load_short(p, n);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(w), v);
  const unsigned mask = special_mask(v);
  return mask == 0 ? 16 : static_cast<std::size_t>(__builtin_ctz(mask));
#else
  const std::size_t n = static_cast<std::size_t>(std::min<std::ptrdiff_t>(end - p, 16));
  std::size_t i = 0;
  while (i < n && is_plain(static_cast<unsigned char>(p[i]))) {
    w[i] = p[i];
    ++i;
  }
  return i;
#endif
}

}  // namespace

void append_string(std::string& out, std::string_view s) {
#if defined(__SSE2__)
  // Most strings are short and need no escape: judged in one block and
  // appended with their quotes at once.
  if (s.size() < 16) {
    const __m128i v = load_short(s.data(), s.size());
    if (static_cast<std::size_t>(__builtin_ctz(special_mask(v))) == s.size()) {
      char quoted[32];
      quoted[0] = '"';
      _mm_storeu_si128(reinterpret_cast<__m128i*>(quoted + 1), v);
      quoted[s.size() + 1] = '"';
      out.append(quoted, s.size() + 2);
      return;
    }
  }
#endif
  // Written by pointer into a stack buffer and appended to `out` a few
  // kilobytes at a time: a content with a line feed or a tab on every line
  // pays no growth check per escaped byte. Below `limit` there is always room
  // for a block written with its escapes (48 bytes) and the widest escape
  // after it.
  constexpr std::size_t kBuf = 4096;
  char buf[kBuf + 64];
  char* const limit = buf + kBuf;
  char* w = buf;
  const auto spill = [&] {
    out.append(buf, static_cast<std::size_t>(w - buf));
    w = buf;
  };
  *w++ = '"';
  const char* p = s.data();
  const char* const end = p + s.size();
  while (p < end) {
    if (w >= limit) spill();
#if defined(__SSE2__)
    if (end - p >= 32) {
      if (escape_block(p, w)) continue;
    } else
#endif
    {
      const std::size_t plain = copy_plain16(p, end, w);
      p += plain;
      w += plain;
      if (plain == 16 || p == end) continue;
      if (kShortForm[static_cast<unsigned char>(*p)] != 0) {
        // Escapes come in runs: a line feed, then the next line's tabs.
        char f;
        while (p < end && w < limit + 32 && (f = kShortForm[static_cast<unsigned char>(*p)]) != 0) {
          w[0] = '\\';
          w[1] = f;
          w += 2;
          ++p;
        }
        continue;
      }
    }
    // A character written as "\\u" escapes.
    std::size_t i = static_cast<std::size_t>(p - s.data());
    const char32_t cp = text::next_cp(s, i);
    p = s.data() + i;
    if (cp >= 0x10000) {
      const unsigned v = static_cast<unsigned>(cp) - 0x10000;
      w = put_u_escape(w, 0xD800 + (v >> 10));
      w = put_u_escape(w, 0xDC00 + (v & 0x3FF));
    } else {
      w = put_u_escape(w, static_cast<unsigned>(cp));
    }
  }
  *w++ = '"';
  spill();
}

std::string quote(std::string_view s) {
  std::string out;
  append_string(out, s);
  return out;
}

std::string format_double(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
  if (d == 0) return std::signbit(d) ? "-0.0" : "0.0";
  // Shortest round-trip digits, then Python's repr layout.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  const std::size_t epos = sci.find('e');
  std::string mant = sci.substr(0, epos);
  const int exp = std::stoi(sci.substr(epos + 1));
  bool neg = false;
  if (!mant.empty() && mant[0] == '-') {
    neg = true;
    mant.erase(0, 1);
  }
  std::string digits;
  for (char c : mant)
    if (c != '.') digits.push_back(c);
  std::string out = neg ? "-" : "";
  if (exp < -4 || exp >= 16) {
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += "e";
    out += exp < 0 ? "-" : "+";
    const int a = exp < 0 ? -exp : exp;
    if (a < 10) out += "0";
    out += std::to_string(a);
    return out;
  }
  const int point = exp + 1;  // digits before the decimal point
  if (point <= 0) {
    out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out += digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0') + ".0";
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

JsonWriter::JsonWriter(std::string& out, int indent) : out_(out), indent_(indent) {}

void JsonWriter::newline_indent() {
  out_.push_back('\n');
  out_.append(static_cast<std::size_t>(indent_) * stack_.size(), ' ');
}

void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (stack_.empty()) return;
  Level& top = stack_.back();
  if (top.count > 0) out_ += indent_ > 0 ? "," : ", ";
  if (indent_ > 0) newline_indent();
  ++top.count;
}

void JsonWriter::begin_object() {
  before_value();
  out_.push_back('{');
  stack_.push_back({true, 0});
}

void JsonWriter::begin_array() {
  before_value();
  out_.push_back('[');
  stack_.push_back({false, 0});
}

void JsonWriter::end_object() {
  const Level top = stack_.back();
  stack_.pop_back();
  if (indent_ > 0 && top.count > 0) newline_indent();
  out_.push_back('}');
}

void JsonWriter::end_array() {
  const Level top = stack_.back();
  stack_.pop_back();
  if (indent_ > 0 && top.count > 0) newline_indent();
  out_.push_back(']');
}

void JsonWriter::key(std::string_view k) {
  before_value();
  append_string(out_, k);
  out_ += ": ";
  after_key_ = true;
}

void JsonWriter::value(std::string_view s) {
  before_value();
  append_string(out_, s);
}

void JsonWriter::value(int64_t n) {
  before_value();
  out_ += std::to_string(n);
}

void JsonWriter::value(bool b) {
  before_value();
  out_ += b ? "true" : "false";
}

void JsonWriter::value(double d) {
  before_value();
  out_ += format_double(d);
}

void JsonWriter::null() {
  before_value();
  out_ += "null";
}

void JsonWriter::value(const std::vector<std::string>& list) {
  begin_array();
  for (const auto& s : list) value(std::string_view(s));
  end_array();
}

void JsonWriter::spliced(std::size_t n) { stack_.back().count += n; }

void JsonWriter::value(const ordered_json& j) {
  switch (j.type()) {
    case ordered_json::value_t::object:
      begin_object();
      for (auto it = j.begin(); it != j.end(); ++it) {
        key(it.key());
        value(it.value());
      }
      end_object();
      break;
    case ordered_json::value_t::array:
      begin_array();
      for (const auto& e : j) value(e);
      end_array();
      break;
    case ordered_json::value_t::string:
      value(std::string_view(j.get_ref<const std::string&>()));
      break;
    case ordered_json::value_t::boolean:
      value(j.get<bool>());
      break;
    case ordered_json::value_t::number_integer:
      value(j.get<int64_t>());
      break;
    case ordered_json::value_t::number_unsigned:
      before_value();
      out_ += std::to_string(j.get<uint64_t>());
      break;
    case ordered_json::value_t::number_float:
      value(j.get<double>());
      break;
    default:
      null();
      break;
  }
}

std::string dump(const ordered_json& j, int indent) {
  std::string out;
  JsonWriter w(out, indent);
  w.value(j);
  return out;
}

}  // namespace corvane::json
