/*
 * Checks that a document is plain UTF-8, then streams it to the caller's reader, which keeps what
 * it needs.
 */
#include "corvane/bulwark/json_input.hpp"

#include "corvane/common/json/json_surrogates.hpp"
#include "corvane/common/text/text.hpp"

#include <optional>
#include <string>

namespace corvane::bulwark {

bool is_plain_utf8(std::string_view text) {
  return !text::starts_with(text, "\xEF\xBB\xBF") && text::is_valid_utf8(text);
}

bool read_strict_json(std::string_view text, nlohmann::json_sax<nlohmann::ordered_json>& reader) {
  if (!is_plain_utf8(text)) return false;
  // The mended copy must outlive the parse, which reads it through a view.
  const std::optional<std::string> mended = json::mend_lone_surrogates(text);
  return nlohmann::ordered_json::sax_parse(mended ? std::string_view(*mended) : text, &reader);
}

}  // namespace corvane::bulwark
