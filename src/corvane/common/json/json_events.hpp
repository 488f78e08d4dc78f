// The one JSON reader: it reports what it reads as events to a handler, over
// text in memory or over a file read in large pieces. By default it accepts
// exactly what nlohmann's strict parser accepts (white space is space, tab,
// line feed and carriage return; a leading byte-order mark is skipped;
// strings are UTF-8 without raw control bytes; numbers follow the JSON
// grammar; nothing but white space after the value) and reports the same
// values; a caller whose format was read by other rules keeps them through
// JsonRules. A graph of a gigabyte is read at the speed of the disk: strings
// are scanned sixteen bytes at a time, handed out as views of the text when
// they hold no escape, and decoded only when the handler wants the text.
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
#include <type_traits>
#include <vector>

#include "corvane/common/text/byte_scan.hpp"
#include "corvane/common/text/text.hpp"

namespace corvane::json {

// Where a string lies in the text: the place of its opening quote and its
// length in bytes with both quotes.
struct JsonSpan {
  uint64_t offset = 0;
  uint64_t length = 0;
  // The string escapes a surrogate half ("\ud800" to "\udfff"): when its
  // text was not wanted, whether they pair was not checked.
  bool escapes_surrogate = false;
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
  // Goes to `offset` of a text in memory (not of a file read in pieces).
  void seek(uint64_t offset) { cur_ = start_ + offset; }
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

// The acceptance rules of one format. The defaults are nlohmann's strict
// parser; stored graphs that were always read by stricter or looser rules
// keep theirs, so no file that loaded before is refused now, nor the other
// way round.
struct JsonRules {
  bool skip_bom = true;       // a leading byte-order mark is skipped, not refused
  bool nul_ends_text = true;  // a NUL byte after the value ends the text
  bool check_utf8 = true;     // strings must be well-formed UTF-8
  // "\u" escapes must pair their surrogates in strings whose text the handler
  // does not want too; otherwise only their four hex digits are checked.
  bool check_skipped_surrogates = true;
};

// What went wrong, for the callers that word their own error messages.
enum class JsonFault : uint8_t {
  None,
  Unreadable,          // the file could not be read
  ExpectedValue,       // no value starts here
  BadScalar,           // a number or literal that does not follow the grammar
  UnterminatedString,  // the text ends inside a string
  ControlInString,     // a raw control byte inside a string
  BadEscape,           // a backslash before a letter that escapes nothing
  BadUnicodeEscape,    // "\u" not followed by four hex digits
  BadSurrogate,        // a "\u" surrogate without its other half (the string is read to its end first)
  BadUtf8,             // a byte that does not continue well-formed UTF-8
  ExpectedKey,
  ExpectedColon,
  ExpectedObjectEnd,  // neither ',' nor '}' after a member
  ExpectedListEnd,    // neither ',' nor ']' after an element
  ExtraText,          // more than white space after the value
  Stopped,            // the handler asked to stop
};

struct JsonError {
  JsonFault fault = JsonFault::None;
  uint64_t offset = 0;        // where the text went wrong (for BadSurrogate: the end of the string)
  uint64_t value_offset = 0;  // where the value being read, or read last, begins
};

// A handler that ignores every event; handlers derive from it and hide the
// events they want. `wants_text` is asked before each string value: when it
// is false the string is only checked and its text is given empty.
//
// A handler may also, in place of these:
// - return bool from any event: false stops the reading (JsonFault::Stopped);
// - take strings as `string(std::string_view, JsonSpan)`: a view into the
//   text when the string holds no escape, so nothing is copied; and keys as
//   `key(std::string_view)`, likewise;
// - have `bool begin_value(uint64_t offset)`, called where each value begins,
//   before any of it is read;
// - have `uint64_t value_end(uint64_t offset)`, asked after begin_value: 0,
//   or where the value beginning at `offset` ends in a text in memory, when
//   the handler already has its events (read elsewhere); the reader then goes
//   on from there as after any value.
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

// The value of a hex digit, or -1 for any other byte.
inline int hex_digit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of the four hex digits at `p`, or -1 when one is not a digit.
inline int32_t hex4(const char* p) {
  int32_t cp = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = hex_digit(static_cast<unsigned char>(p[i]));
    if (digit < 0) return -1;
    cp = cp * 16 + digit;
  }
  return cp;
}

// A number's text as a double, whatever the process's locale.
inline double c_strtod(const std::string& text) {
  static const locale_t c_locale = ::newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
  return ::strtod_l(text.c_str(), nullptr, c_locale);
}

// Calls an event, and tells whether the reading goes on: an event that
// returns nothing never stops it.
template <class Event>
bool go_on(Event&& event) {
  if constexpr (std::is_void_v<decltype(event())>) {
    event();
    return true;
  } else {
    return static_cast<bool>(event());
  }
}

}  // namespace json_detail

// Reads one JSON text from `src`, reporting its events to `h`, and tells
// whether the whole text is valid JSON under the rules `R`. After an error
// the events so far have been reported and nothing more is, and `error()`
// says what went wrong where. Containers nest without limit: the reader keeps
// one bit per open container, and a handler that builds values sets its own.
template <class Handler, JsonRules R = JsonRules{}>
class JsonEvents {
 public:
  JsonEvents(JsonSource& src, Handler& h) : src_(src), h_(h) {}

  const JsonError& error() const { return error_; }

  bool parse() {
    if (peek() == 0xEF && R.skip_bom && !(get() == 0xEF && get() == 0xBB && get() == 0xBF))
      return fail(JsonFault::ExpectedValue, 0);
    return read(false);
  }

  // Reads one value from where the text stands and stops right after it,
  // whatever follows (for values read one by one out of a larger text).
  bool parse_value() { return read(true); }

 private:
  bool read(bool one_value) {
    std::vector<bool> open;  // true for an object, false for a list
    for (;;) {
      skip_space();
      value_at_ = here();
      if constexpr (requires { h_.begin_value(uint64_t{}); }) {
        if (!h_.begin_value(value_at_)) return stop();
      }
      uint64_t read_elsewhere = 0;
      if constexpr (requires { h_.value_end(uint64_t{}); }) read_elsewhere = h_.value_end(value_at_);
      if (read_elsewhere) src_.seek(read_elsewhere);
      else switch (const int c = get()) {
        case '{':
          if (!json_detail::go_on([&] { return h_.start_object(); })) return stop();
          skip_space();
          if (peek() == '}') {
            get();
            if (!json_detail::go_on([&] { return h_.end_object(); })) return stop();
            break;
          }
          if (!read_key()) return false;
          open.push_back(true);
          continue;
        case '[':
          if (!json_detail::go_on([&] { return h_.start_array(); })) return stop();
          skip_space();
          if (peek() == ']') {
            get();
            if (!json_detail::go_on([&] { return h_.end_array(); })) return stop();
            break;
          }
          open.push_back(false);
          continue;
        case '"':
          if (!read_string_value()) return false;
          break;
        case 't':
          if (!read_literal("rue")) return fail(JsonFault::BadScalar, here());
          if (!json_detail::go_on([&] { return h_.boolean(true); })) return stop();
          break;
        case 'f':
          if (!read_literal("alse")) return fail(JsonFault::BadScalar, here());
          if (!json_detail::go_on([&] { return h_.boolean(false); })) return stop();
          break;
        case 'n':
          if (!read_literal("ull")) return fail(JsonFault::BadScalar, here());
          if (!json_detail::go_on([&] { return h_.null(); })) return stop();
          break;
        default:
          if (c != '-' && (c < '0' || c > '9')) return fail(JsonFault::ExpectedValue, value_at_);
          if (!read_number(c)) return false;
      }
      // After a value: a comma goes on to the next one, a bracket closes.
      for (;;) {
        if (open.empty() && one_value) return true;
        skip_space();
        if (open.empty()) {
          // Where a token could start, a NUL byte ends the text as nlohmann's
          // reader has it: the value before it stands, and the bytes after it
          // are left unread.
          const int next = peek();
          if (src_.failed()) return fail(JsonFault::Unreadable, here());
          if (next < 0 || (R.nul_ends_text && next == 0)) return true;
          return fail(JsonFault::ExtraText, here());
        }
        const uint64_t at = here();
        const int c = get();
        if (c == ',') {
          if (open.back() && !read_key()) return false;
          break;
        }
        if (c != (open.back() ? '}' : ']'))
          return fail(open.back() ? JsonFault::ExpectedObjectEnd : JsonFault::ExpectedListEnd, at);
        const bool more = open.back() ? json_detail::go_on([&] { return h_.end_object(); })
                                      : json_detail::go_on([&] { return h_.end_array(); });
        if (!more) return stop();
        open.pop_back();
      }
    }
  }

  static constexpr text::StringStops kStops = R.check_utf8 ? text::StringStops::JsonOrHigh : text::StringStops::Json;
  static constexpr bool kTakesViews = requires(Handler& h, std::string_view v, JsonSpan sp) { h.string(v, sp); };
  static constexpr bool kTakesKeyViews = requires(Handler& h, std::string_view v) { h.key(v); };

  uint64_t here() const { return src_.offset(src_.cur()); }

  bool fail(JsonFault fault, uint64_t offset) { return fail(fault, offset, value_at_); }
  bool fail(JsonFault fault, uint64_t offset, uint64_t value_offset) {
    error_ = {src_.failed() ? JsonFault::Unreadable : fault, offset, value_offset};
    return false;
  }
  bool stop() { return fail(JsonFault::Stopped, here()); }

  // The next byte, or -1 at the end of the text.
  [[gnu::always_inline]] int peek() {
    if (src_.cur() == src_.lim() && !src_.more()) return -1;
    return static_cast<unsigned char>(*src_.cur());
  }
  [[gnu::always_inline]] int get() {
    const int c = peek();
    if (c >= 0) src_.set_cur(src_.cur() + 1);
    return c;
  }

  [[gnu::always_inline]] static bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

  void skip_space() {
    for (;;) {
      const char* p = src_.cur();
      const char* lim = src_.lim();
      if (p < lim && !is_space(*p)) return;  // mostly no space at all
      // Indented text: runs of spaces are passed eight bytes at a time.
      while (lim - p >= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        const uint64_t other = word ^ 0x2020202020202020ULL;
        if (!other) {
          p += 8;
          continue;
        }
        p += static_cast<unsigned>(__builtin_ctzll(other)) / 8;
        if (!is_space(*p)) break;
        ++p;
      }
      while (p < lim && is_space(*p)) ++p;
      src_.set_cur(p);
      if (p < lim || !src_.more()) return;
    }
  }

  bool read_literal(const char* rest) {
    for (; *rest; ++rest)
      if (peek() != static_cast<unsigned char>(*rest)) return false;
      else get();
    return true;
  }

  // An object key with its colon, white space before it already skipped.
  bool read_key() {
    skip_space();
    const uint64_t at = here();
    if (get() != '"') return fail(JsonFault::ExpectedKey, at);
    if (!read_string(true, at)) return false;
    if constexpr (kTakesKeyViews) {
      if (!json_detail::go_on([&] { return h_.key(view_); })) return stop();
    } else {
      if (!json_detail::go_on([&] { return h_.key(key_text()); })) return stop();
    }
    skip_space();
    const uint64_t colon_at = here();
    if (get() != ':') return fail(JsonFault::ExpectedColon, colon_at);
    return true;
  }

  // A key as a handler takes it: always decoded into text_.
  std::string& key_text() {
    if (view_.data() != text_.data()) text_.assign(view_);
    return text_;
  }

  // A string value after its opening quote, given to the handler.
  bool read_string_value() {
    const uint64_t start = value_at_;
    const bool keep = h_.wants_text();
    const uint64_t surrogates_before = surrogate_escapes_;
    if (!read_string(keep, start)) return false;
    const JsonSpan where{start, here() - start, surrogate_escapes_ != surrogates_before};
    if constexpr (kTakesViews) {
      if (!json_detail::go_on([&] { return h_.string(view_, where); })) return stop();
    } else {
      if (!json_detail::go_on([&] { return h_.string(key_text(), where); })) return stop();
    }
    return true;
  }

  // The rest of a string whose opening quote is at `start`, checked, and its
  // text in view_ when `keep` (else view_ is empty). A string without escapes
  // within one piece is a view into the text; any other is decoded into text_.
  bool read_string(bool keep, uint64_t start) {
    const char* begin = src_.cur();
    const char* stop = text::find_string_stop<kStops>(begin, src_.lim());
    if (stop < src_.lim() && *stop == '"') {
      src_.set_cur(stop + 1);
      view_ = keep ? std::string_view(begin, static_cast<std::size_t>(stop - begin)) : std::string_view();
      return true;
    }
    text_.clear();
    if (keep) text_.append(begin, stop);
    src_.set_cur(stop);
    if (!read_string_rest(keep, start)) return false;
    view_ = keep ? std::string_view(text_) : std::string_view();
    return true;
  }

  bool read_string_rest(bool keep, uint64_t start) {
    // Surrogates are paired when the text is kept, or when the rules say so.
    bool bad_surrogate = !keep && !R.check_skipped_surrogates;
    const bool pairs_checked = !bad_surrogate;
    for (;;) {
      const char* p = src_.cur();
      const char* lim = src_.lim();
      const char* stop = text::find_string_stop<kStops>(p, lim);
      if (keep) text_.append(p, stop);
      src_.set_cur(stop);
      if (stop == lim) {
        if (!src_.more()) return fail(JsonFault::UnterminatedString, here());
        continue;
      }
      const auto c = static_cast<unsigned char>(*stop);
      // Escapes are frequent in file text (line ends, tabs, quotes, every
      // non-ASCII character): those whole in the piece are taken here.
      if (c == '\\' && lim - stop >= 2) {
        if (const char plain = json_detail::plain_escape(stop[1])) {
          if (keep) text_ += plain;
          src_.set_cur(stop + 2);
          continue;
        }
        if (stop[1] == 'u' && lim - stop >= 6) {
          const int32_t cp = json_detail::hex4(stop + 2);
          if (cp >= 0xD800 && cp <= 0xDFFF) ++surrogate_escapes_;
          if (cp >= 0 && (bad_surrogate || cp < 0xD800 || cp > 0xDFFF)) {
            if (keep && !bad_surrogate) text::append_utf8(text_, static_cast<char32_t>(cp));
            src_.set_cur(stop + 6);
            continue;
          }
        }
      }
      src_.set_cur(stop + 1);
      if (c == '"') {
        if (pairs_checked && bad_surrogate) return fail(JsonFault::BadSurrogate, here(), start);
        return true;
      }
      if (c == '\\') {
        if (!read_escape(keep, bad_surrogate)) return false;
      } else if (c < 0x20) {
        return fail(JsonFault::ControlInString, src_.offset(stop));
      } else if (!read_utf8_tail(c, keep)) {
        return fail(JsonFault::BadUtf8, here());
      }
    }
  }

  // An escape after its backslash. A surrogate without its other half only
  // marks the string bad: the rest of it is still checked, so that a fault
  // further on is the one reported, and from then on nothing is paired.
  bool read_escape(bool keep, bool& bad_surrogate) {
    const int c = get();
    if (c < 0) return fail(JsonFault::UnterminatedString, here());
    const uint64_t at = here() - 1;
    if (const char plain = json_detail::plain_escape(static_cast<char>(c))) {
      if (keep) text_ += plain;
      return true;
    }
    if (c != 'u') return fail(JsonFault::BadEscape, at);
    int32_t cp = read_hex4();
    if (cp < 0) return fail(JsonFault::BadUnicodeEscape, at);
    if (cp >= 0xD800 && cp <= 0xDFFF) ++surrogate_escapes_;
    if (bad_surrogate) return true;
    if (cp >= 0xDC00 && cp <= 0xDFFF) {
      bad_surrogate = true;
      return true;
    }
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      // A high surrogate stands only as the first half of a pair.
      if (peek() != '\\') {
        bad_surrogate = true;
        return true;
      }
      get();
      if (peek() != 'u') {
        bad_surrogate = true;
        return read_escape(keep, bad_surrogate);
      }
      const uint64_t low_at = here();
      get();
      const int32_t low = read_hex4();
      if (low < 0) return fail(JsonFault::BadUnicodeEscape, low_at);
      if (low >= 0xD800 && low <= 0xDFFF) ++surrogate_escapes_;
      if (low < 0xDC00 || low > 0xDFFF) {
        bad_surrogate = true;
        return true;
      }
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    if (keep) text::append_utf8(text_, static_cast<char32_t>(cp));
    return true;
  }

  // Four hex digits; none is taken past the first that is not one.
  int32_t read_hex4() {
    int32_t cp = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = json_detail::hex_digit(peek());
      if (digit < 0) return -1;
      get();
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
      if (!is_digit(peek())) return fail(JsonFault::BadScalar, here());
      number_ += static_cast<char>(get());
    }
    if (number_.back() != '0') take_digits();
    bool integer = true;
    if (peek() == '.') {
      integer = false;
      number_ += static_cast<char>(get());
      if (!is_digit(peek())) return fail(JsonFault::BadScalar, here());
      take_digits();
    }
    if (peek() == 'e' || peek() == 'E') {
      integer = false;
      number_ += static_cast<char>(get());
      if (peek() == '+' || peek() == '-') number_ += static_cast<char>(get());
      if (!is_digit(peek())) return fail(JsonFault::BadScalar, here());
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
        if (!json_detail::go_on([&] { return h_.number_unsigned(magnitude); })) return stop();
        return true;
      }
      if (fits && magnitude <= uint64_t{1} << 63) {
        if (!json_detail::go_on([&] { return h_.number_integer(static_cast<int64_t>(~magnitude + 1)); })) return stop();
        return true;
      }
    }
    const double value = json_detail::c_strtod(number_);
    if (!std::isfinite(value)) return fail(JsonFault::BadScalar, here());
    if (!json_detail::go_on([&] { return h_.number_float(value, std::string_view(number_)); })) return stop();
    return true;
  }

  JsonSource& src_;
  Handler& h_;
  std::string text_;
  std::string_view view_;
  std::string number_;
  uint64_t value_at_ = 0;
  uint64_t surrogate_escapes_ = 0;
  JsonError error_;
};

// Reads the JSON text of `src` into `h` by the rules `R`; see JsonEvents.
template <JsonRules R = JsonRules{}, class Handler>
bool read_json_events(JsonSource& src, Handler& h) {
  return JsonEvents<Handler, R>(src, h).parse();
}

}  // namespace corvane::json
