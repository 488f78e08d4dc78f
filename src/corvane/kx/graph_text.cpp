#include "corvane/kx/graph_text.hpp"

#include "corvane/common/json/json_parse.hpp"

namespace corvane::kx {

namespace {

// Where a number or literal would end: what the messages quote of a value
// that is not one.
bool ends_scalar(char c) {
  switch (c) {
    case ',': case ']': case '}': case ' ': case '\t': case '\n': case '\r': case ':': case '\0':
      return true;
    default:
      return false;
  }
}

std::size_t scalar_end(std::string_view s, std::size_t begin) {
  while (begin < s.size() && !ends_scalar(s[begin])) ++begin;
  return begin;
}

std::string at_byte(std::size_t where, std::string_view what) {
  return "invalid JSON at byte " + std::to_string(where) + ": " + std::string(what);
}

}  // namespace

ordered_json parse_span(std::string_view s, std::size_t begin, std::size_t end, const char* what) {
  // The JSON library skips a byte-order mark at the start of its input;
  // inside a document one is simply bad text.
  if (s.substr(begin, 3) == "\xEF\xBB\xBF")
    throw ParseFailure("invalid JSON near byte " + std::to_string(begin) + ": unexpected byte-order mark");
  try {
    return json::parse_ordered(s.substr(begin, end - begin));
  } catch (const ordered_json::parse_error& e) {
    // The library counts the end of its input as one byte read.
    if (end == s.size() && e.byte > end - begin) throw ParseFailure(at_byte(end, "the text ends too early"));
    if (what) throw ParseFailure(at_byte(begin, what));
    throw ParseFailure(at_byte(begin + std::max<std::size_t>(e.byte, 1) - 1, "unexpected text"));
  } catch (const ordered_json::out_of_range&) {
    throw ParseFailure(at_byte(begin, "number out of range"));
  }
}

// The reader's fault `e` in the words users know: a value that is not a
// number or literal is handed, up to where one would end, to the JSON
// library, which tells a number out of range from bad text. `base` is where
// the text read begins in `s`.
std::string fault_message(std::string_view s, const json::JsonError& e, std::size_t base, std::string_view whole) {
  const std::size_t at = base + static_cast<std::size_t>(e.offset);
  const std::size_t value_at = base + static_cast<std::size_t>(e.value_offset);
  // The library takes what the reader refused: not met in practice.
  const auto not_a_value = [&](std::size_t begin) {
    parse_span(s, begin, scalar_end(s, begin), "expected a value");
    return at_byte(begin, "expected a value");
  };
  // Whatever was expected next, a text that stops there was cut short.
  const auto expected = [&](const char* what) {
    return at_byte(at, at >= s.size() ? "the text ends too early" : what);
  };
  switch (e.fault) {
    case json::JsonFault::UnterminatedString: return at_byte(at, "unterminated string");
    case json::JsonFault::ControlInString: return at_byte(at, "control character in string");
    case json::JsonFault::BadEscape: return at_byte(at, "bad escape");
    case json::JsonFault::BadUnicodeEscape: return at_byte(at, "bad \\u escape");
    case json::JsonFault::BadSurrogate: return at_byte(value_at, "unpaired surrogate \\u escape");
    case json::JsonFault::BadScalar: return not_a_value(value_at);
    case json::JsonFault::ExpectedValue:
      if (at >= s.size() || ends_scalar(s[at])) return expected("expected a value");
      return not_a_value(at);
    case json::JsonFault::ExpectedKey: return expected("expected a key");
    case json::JsonFault::ExpectedColon: return expected("expected ':'");
    case json::JsonFault::ExpectedObjectEnd:
    case json::JsonFault::ExpectedListEnd: {
      // Right after a number or literal, the bytes that follow belong to it.
      if (value_at < at && at < scalar_end(s, value_at) && s[value_at] != '"' && s[value_at] != '{' &&
          s[value_at] != '[')
        return not_a_value(value_at);
      return expected(e.fault == json::JsonFault::ExpectedObjectEnd ? "expected '}'" : "expected ']'");
    }
    // The reader stands past the byte that does not continue a character.
    case json::JsonFault::BadUtf8: return at_byte(std::max<std::size_t>(at, 1) - 1, "invalid UTF-8");
    case json::JsonFault::ExtraText: return at_byte(at, "extra data after " + std::string(whole));
    default: return at_byte(at, "unreadable text");
  }
}

}  // namespace corvane::kx
