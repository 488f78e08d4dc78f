// Reading the JSON documents the guard is handed: the hook event and the
// assistant's action graph. Both must be well-formed UTF-8 without a
// byte-order mark; anything else reads as nothing.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "corvane/common/json/json_values.hpp"

namespace corvane::bulwark {

// Well-formed UTF-8 that does not begin with a byte-order mark.
bool is_plain_utf8(std::string_view text);

// Hands the document `text` to `reader` event by event, lone surrogate escapes
// mended first. False when the text is not plain UTF-8, not JSON, or the
// reader stopped. Nothing is built: a reader keeps only what it needs, and
// no member is looked up in an object's list of members.
bool read_strict_json(std::string_view text, nlohmann::json_sax<nlohmann::ordered_json>& reader);

// Null, false, zero, and empty strings, lists and objects count as absent.
using json::truthy;

}  // namespace corvane::bulwark
