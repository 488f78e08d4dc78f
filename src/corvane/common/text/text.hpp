// Text helpers over UTF-8 std::string.
//
// Every string handed around the system is valid UTF-8. All lengths, cuts and
// offsets that users see count code points, so every such operation goes
// through the helpers here (with a fast path for ASCII text).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::text {

// Decodes raw file bytes the way project files are read: bytes that are not
// part of a well-formed UTF-8 sequence are dropped, then "\r\n" and lone "\r"
// become "\n". A leading byte-order mark stays as U+FEFF.
std::string decode_file_bytes(std::string_view bytes);
// The same, on a buffer the caller reuses from file to file.
void decode_file_bytes_in_place(std::string& bytes);

// Drops ill-formed UTF-8 without touching line ends.
std::string drop_invalid_utf8(std::string_view bytes);
// Puts U+FFFD in place of each maximal ill-formed subpart, without touching
// line ends.
std::string replace_invalid_utf8(std::string_view bytes);

bool is_valid_utf8(std::string_view s);
bool is_ascii(std::string_view s);

// Decodes the code point starting at byte offset `i` of valid UTF-8 and
// advances `i` past it.
char32_t next_cp(std::string_view s, std::size_t& i);
void append_utf8(std::string& out, char32_t cp);

// Number of code points.
std::size_t cp_length(std::string_view s);
// Byte offset of code point number `cp_index` (clamped to the end).
std::size_t cp_to_byte(std::string_view s, std::size_t cp_index);
// First `n` code points.
std::string_view cp_prefix(std::string_view s, std::size_t n);

// Splits at "\n" only; a final "\n" does not start an empty last line and an
// empty text gives no lines. This is the one line list for everything
// addressed by line number.
std::vector<std::string_view> split_lines(std::string_view s);

// Python's str.isspace set for one code point.
bool is_space(char32_t cp);
// Unicode Uppercase property.
bool is_upper(char32_t cp);

// Full Unicode lower-casing (ASCII exact).
std::string to_lower(std::string_view s);
// The same text as to_lower gives, for loops over many texts: `s` itself when
// it is ASCII without upper-case letters (most ids and paths), else the
// lower-cased text in `buffer`, which the caller reuses.
std::string_view to_lower_into(std::string_view s, std::string& buffer);
std::string to_upper(std::string_view s);

// Python-like strip/split over the str.isspace set.
std::string_view strip(std::string_view s);
std::string_view lstrip(std::string_view s);
std::string_view rstrip(std::string_view s);
// Removes every repeat of any of the ASCII characters in `chars`.
std::string_view strip_chars(std::string_view s, std::string_view chars);
std::string_view lstrip_chars(std::string_view s, std::string_view chars);
std::string_view rstrip_chars(std::string_view s, std::string_view chars);
// Splits at runs of white space, no empty pieces.
std::vector<std::string_view> split_ws(std::string_view s);
// Splits at each occurrence of `sep` (non-empty), keeping empty pieces.
std::vector<std::string_view> split(std::string_view s, std::string_view sep);
// Number of leading white-space code points.
std::size_t leading_space_count(std::string_view s);

bool starts_with(std::string_view s, std::string_view prefix);
bool ends_with(std::string_view s, std::string_view suffix);
bool contains(std::string_view s, std::string_view needle);
std::size_t count(std::string_view s, std::string_view needle);
std::string join(const std::vector<std::string>& parts, std::string_view sep);
std::string join(const std::vector<std::string_view>& parts, std::string_view sep);
std::string replace_all(std::string_view s, std::string_view from, std::string_view to);

}  // namespace corvane::text
