#include "corvane/bulwark/json_input.hpp"

#include "corvane/common/json_surrogates.hpp"
#include "corvane/common/text.hpp"

#include <optional>
#include <string>

namespace corvane::bulwark {

bool is_plain_utf8(std::string_view text) {
  return !text::starts_with(text, "\xEF\xBB\xBF") && text::is_valid_utf8(text);
}

bool read_strict_json(std::string_view text, nlohmann::json_sax<nlohmann::ordered_json>& reader) {
  if (!is_plain_utf8(text)) return false;
  const std::optional<std::string> mended = json::mend_lone_surrogates(text);
  return nlohmann::ordered_json::sax_parse(mended ? std::string_view(*mended) : text, &reader);
}

bool truthy(const nlohmann::ordered_json& v) {
  switch (v.type()) {
    case nlohmann::ordered_json::value_t::null: return false;
    case nlohmann::ordered_json::value_t::boolean: return v.get<bool>();
    case nlohmann::ordered_json::value_t::number_integer: return v.get<int64_t>() != 0;
    case nlohmann::ordered_json::value_t::number_unsigned: return v.get<uint64_t>() != 0;
    case nlohmann::ordered_json::value_t::number_float: return v.get<double>() != 0.0;
    case nlohmann::ordered_json::value_t::string: return !v.get_ref<const std::string&>().empty();
    case nlohmann::ordered_json::value_t::array:
    case nlohmann::ordered_json::value_t::object: return !v.empty();
    default: return true;
  }
}

}  // namespace corvane::bulwark
