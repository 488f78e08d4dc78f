// File bytes to text: whatever the bytes, the result is valid UTF-8 without
// carriage returns, and decoding it again changes nothing.
#include "corvane/common/text/text.hpp"
#include "fuzz_input.hpp"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto in = fuzz::bytes(data, size);
  const std::string text = text::decode_file_bytes(in);
  fuzz::require(text::is_valid_utf8(text), "decoded text is not UTF-8");
  fuzz::require(text.find('\r') == std::string::npos, "carriage return survived decoding");
  fuzz::require(text::decode_file_bytes(text) == text, "decoding is not idempotent");
  fuzz::require(text::is_valid_utf8(text::drop_invalid_utf8(in)), "dropping left bad bytes");
  fuzz::require(text::is_valid_utf8(text::replace_invalid_utf8(in)), "replacing left bad bytes");
  std::size_t total = 0;
  for (const auto line : text::split_lines(text)) total += line.size();
  fuzz::require(total <= text.size(), "lines longer than the text");
  (void)text::to_lower(text);
  return 0;
}
