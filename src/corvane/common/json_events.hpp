// A strict JSON reader that reports what it reads as events, over text in
// memory or over a file read in large pieces. It accepts exactly what
// nlohmann's strict parser accepts (white space is space, tab, line feed and
// carriage return; a leading byte-order mark is skipped; strings are UTF-8
// without raw control bytes; numbers follow the JSON grammar; nothing but
// white space after the value) and reports the same values, so a previous
// graph of a gigabyte is read at the speed of the disk: strings are scanned
// sixteen bytes at a time and decoded only when the handler wants the text.
#pragma once

#include <locale.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/common/byte_scan.hpp"
#include "corvane/common/text.hpp"

namespace corvane::json {

// Where a string lies in the text: the place of its opening quote and its
// length in bytes with both quotes.
struct JsonSpan {
  uint64_t offset = 0;
  uint64_t length = 0;
};

// The bytes of a JSON text: all in memory, or a file read piece by piece.
class JsonSource {
 public:
  explicit JsonSource(std::string_view text) : cur_(text.data()), lim_(text.data() + text.size()), start_(cur_) {}
  // Reads from `fd`, which stays the caller's, `piece` bytes at a time; the
  // first piece is read here.
  explicit JsonSource(int fd, std::size_t piece = kPiece) : fd_(fd), piece_size_(piece), piece_(new char[piece]) {
    cur_ = lim_ = start_ = piece_.get();
    more();
  }

  const char* cur() const { return cur_; }
  const char* lim() const { return lim_; }
  void set_cur(const char* p) { cur_ = p; }
  // Offset in the whole text of `p`, a place in the current piece.
  uint64_t offset(const char* p) const { return base_ + static_cast<uint64_t>(p - start_); }
  // The first bytes of the text, as far as the first piece holds them.
  bool starts_with(std::string_view prefix) const {
    return base_ == 0 && std::string_view(start_, static_cast<std::size_t>(lim_ - start_)).starts_with(prefix);
  }
  bool failed() const { return failed_; }

  // The next piece, once the current one is used up; false at the end of
  // the text or when the file cannot be read.
  bool more() {
    if (fd_ < 0 || failed_) return false;
    base_ += static_cast<uint64_t>(lim_ - start_);
    ssize_t n;
    do n = ::read(fd_, piece_.get(), piece_size_);
    while (n < 0 && errno == EINTR);
    if (n < 0) failed_ = true;
    cur_ = start_ = piece_.get();
    lim_ = start_ + (n > 0 ? n : 0);
    return n > 0;
  }

 private:
  static constexpr std::size_t kPiece = std::size_t{4} << 20;
  int fd_ = -1;
  std::size_t piece_size_ = 0;
  std::unique_ptr<char[]> piece_;
  const char* cur_ = nullptr;
  const char* lim_ = nullptr;
  const char* start_ = nullptr;
  uint64_t base_ = 0;
  bool failed_ = false;
};

// A handler that ignores every event; handlers derive from it and hide the
// events they want. `wants_text` is asked before each string value: when it
// is false the string is only checked and its text is given empty.
struct JsonIgnoreEvents {
  void null() {}
  void boolean(bool) {}
  void number_integer(int64_t) {}
  void number_unsigned(uint64_t) {}
  void number_float(double, std::string_view) {}
  void string(std::string&, JsonSpan) {}
  void key(std::string&) {}
  void start_object() {}
  void end_object() {}
  void start_array() {}
  void end_array() {}
  bool wants_text() const { return false; }
};

namespace json_detail {

// The character a one-letter escape stands for, or 0 for any other letter.
inline char plain_escape(char letter) {
  switch (letter) {
    case '"': return '"';
    case '\\': return '\\';
    case '/': return '/';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return 0;
  }
}

// A number's text as a double, whatever the process's locale.
inline double c_strtod(const std::string& text) {
  static const locale_t c_locale = ::newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
  return ::strtod_l(text.c_str(), nullptr, c_locale);
}

}  // namespace json_detail

// Reads one JSON text from `src`, reporting its events to `h`, and tells
// whether the whole text is valid JSON (up to a NUL byte after the value). After an error the events so far
// have been reported and nothing more is. Containers nest without limit.
template <class Handler>
class JsonEvents {
 public:
  JsonEvents(JsonSource& src, Handler& h) : src_(src), h_(h) {}

  bool parse() {
    if (peek() == 0xEF && !(get() == 0xEF && get() == 0xBB && get() == 0xBF)) return false;
    std::vector<bool> open;  // true for an object, false for a list
    for (;;) {
      skip_space();
      switch (const int c = get()) {
        case '{':
          h_.start_object();
          skip_space();
          if (peek() == '}') {
            get();
            h_.end_object();
            break;
          }
          if (!read_key()) return false;
          open.push_back(true);
          continue;
        case '[':
          h_.start_array();
          skip_space();
          if (peek() == ']') {
            get();
            h_.end_array();
            break;
          }
          open.push_back(false);
          continue;
        case '"': {
          const uint64_t start = src_.offset(src_.cur() - 1);
          const bool keep = h_.wants_text();
          text_.clear();
          if (!read_string(keep)) return false;
          h_.string(text_, JsonSpan{start, src_.offset(src_.cur()) - start});
          break;
        }
        case 't':
          if (!read_literal("rue")) return false;
          h_.boolean(true);
          break;
        case 'f':
          if (!read_literal("alse")) return false;
          h_.boolean(false);
          break;
        case 'n':
          if (!read_literal("ull")) return false;
          h_.null();
          break;
        default:
          if (c != '-' && (c < '0' || c > '9')) return false;
          if (!read_number(c)) return false;
      }
      // After a value: a comma goes on to the next one, a bracket closes.
      for (;;) {
        skip_space();
        // Where a token could start, a NUL byte ends the text as nlohmann's
        // reader has it: the value before it stands, and the bytes after it
        // are left unread.
        if (open.empty()) return peek() <= 0 && !src_.failed();
        const int c = get();
        if (c == ',') {
          if (open.back() && !read_key()) return false;
          break;
        }
        if (c != (open.back() ? '}' : ']')) return false;
        if (open.back()) h_.end_object();
        else h_.end_array();
        open.pop_back();
      }
    }
  }

 private:
  // The next byte, or -1 at the end of the text.
  int peek() {
    if (src_.cur() == src_.lim() && !src_.more()) return -1;
    return static_cast<unsigned char>(*src_.cur());
  }
  int get() {
    const int c = peek();
    if (c >= 0) src_.set_cur(src_.cur() + 1);
    return c;
  }

  void skip_space() {
    for (;;) {
      const char* p = src_.cur();
      const char* lim = src_.lim();
      while (p < lim && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) ++p;
      src_.set_cur(p);
      if (p < lim || !src_.more()) return;
    }
  }

  bool read_literal(const char* rest) {
    for (; *rest; ++rest)
      if (get() != static_cast<unsigned char>(*rest)) return false;
    return true;
  }

  // An object key with its colon, white space before it already skipped.
  bool read_key() {
    skip_space();
    if (get() != '"') return false;
    text_.clear();
    if (!read_string(true)) return false;
    h_.key(text_);
    skip_space();
    return get() == ':';
  }

  // The rest of a string after its opening quote, decoded into text_ when
  // `keep`; checked either way.
  bool read_string(bool keep) {
    for (;;) {
      const char* p = src_.cur();
      const char* stop = text::find_string_stop<text::StringStops::JsonOrHigh>(p, src_.lim());
      if (keep) text_.append(p, stop);
      src_.set_cur(stop);
      if (stop == src_.lim()) {
        if (!src_.more()) return false;
        continue;
      }
      const auto c = static_cast<unsigned char>(*stop);
      // Most escapes are line ends in contents: taken here, without a call.
      if (c == '\\' && stop + 1 < src_.lim()) {
        if (const char plain = json_detail::plain_escape(stop[1])) {
          if (keep) text_ += plain;
          src_.set_cur(stop + 2);
          continue;
        }
      }
      src_.set_cur(stop + 1);
      if (c == '"') return true;
      if (c == '\\') {
        if (!read_escape(keep)) return false;
      } else if (c < 0x20 || !read_utf8_tail(c, keep)) {
        return false;
      }
    }
  }

  bool read_escape(bool keep) {
    const int c = get();
    if (c < 0) return false;
    if (const char plain = json_detail::plain_escape(static_cast<char>(c))) {
      if (keep) text_ += plain;
      return true;
    }
    if (c != 'u') return false;
    int32_t cp = read_hex4();
    if (cp < 0 || (cp >= 0xDC00 && cp <= 0xDFFF)) return false;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      // A high surrogate stands only as the first half of a pair.
      if (get() != '\\' || get() != 'u') return false;
      const int32_t low = read_hex4();
      if (low < 0xDC00 || low > 0xDFFF) return false;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    if (keep) text::append_utf8(text_, static_cast<char32_t>(cp));
    return true;
  }

  int32_t read_hex4() {
    int32_t cp = 0;
    for (int i = 0; i < 4; ++i) {
      const int c = get();
      int digit;
      if (c >= '0' && c <= '9') digit = c - '0';
      else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      else return -1;
      cp = cp * 16 + digit;
    }
    return cp;
  }

  // The continuation bytes of a multi-byte character whose first byte is
  // `lead`: well-formed UTF-8 only, no overlong forms, no surrogates.
  bool read_utf8_tail(unsigned char lead, bool keep) {
    int first_lo = 0x80, first_hi = 0xBF, tail;
    if (lead >= 0xC2 && lead <= 0xDF) tail = 1;
    else if (lead >= 0xE0 && lead <= 0xEF) tail = 2;
    else if (lead >= 0xF0 && lead <= 0xF4) tail = 3;
    else return false;
    if (lead == 0xE0) first_lo = 0xA0;
    else if (lead == 0xED) first_hi = 0x9F;
    else if (lead == 0xF0) first_lo = 0x90;
    else if (lead == 0xF4) first_hi = 0x8F;
    if (keep) text_ += static_cast<char>(lead);
    for (int i = 0; i < tail; ++i) {
      const int c = get();
      if (c < (i == 0 ? first_lo : 0x80) || c > (i == 0 ? first_hi : 0xBF)) return false;
      if (keep) text_ += static_cast<char>(c);
    }
    return true;
  }

  static bool is_digit(int c) { return c >= '0' && c <= '9'; }

  void take_digits() {
    while (is_digit(peek())) number_ += static_cast<char>(get());
  }

  // A number whose first byte, `first`, is already read. An integer goes out
  // as unsigned when it fits 64 bits, as signed when negative and it fits,
  // otherwise as a double, which must be finite.
  bool read_number(int first) {
    number_.assign(1, static_cast<char>(first));
    if (first == '-') {
      if (!is_digit(peek())) return false;
      number_ += static_cast<char>(get());
    }
    if (number_.back() != '0') take_digits();
    bool integer = true;
    if (peek() == '.') {
      integer = false;
      number_ += static_cast<char>(get());
      if (!is_digit(peek())) return false;
      take_digits();
    }
    if (peek() == 'e' || peek() == 'E') {
      integer = false;
      number_ += static_cast<char>(get());
      if (peek() == '+' || peek() == '-') number_ += static_cast<char>(get());
      if (!is_digit(peek())) return false;
      take_digits();
    }
    if (integer) {
      const bool negative = first == '-';
      uint64_t magnitude = 0;
      bool fits = true;
      for (std::size_t i = negative ? 1 : 0; i < number_.size() && fits; ++i) {
        const auto d = static_cast<uint64_t>(number_[i] - '0');
        fits = magnitude <= (UINT64_MAX - d) / 10;
        magnitude = magnitude * 10 + d;
      }
      if (fits && !negative) {
        h_.number_unsigned(magnitude);
        return true;
      }
      if (fits && magnitude <= uint64_t{1} << 63) {
        h_.number_integer(static_cast<int64_t>(~magnitude + 1));
        return true;
      }
    }
    const double value = json_detail::c_strtod(number_);
    if (!std::isfinite(value)) return false;
    h_.number_float(value, number_);
    return true;
  }

  JsonSource& src_;
  Handler& h_;
  std::string text_;
  std::string number_;
};

// Reads the JSON text of `src` into `h`; see JsonEvents.
template <class Handler>
bool read_json_events(JsonSource& src, Handler& h) {
  return JsonEvents<Handler>(src, h).parse();
}

}  // namespace corvane::json
