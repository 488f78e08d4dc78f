// JSON text as other tools write it may hold a "\uD800"-style escape of half a
// surrogate pair, which JSON allows and UTF-8 cannot carry. Readers that must
// not reject such a document replace each lone half with U+FFFD first.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::json {

// The text with every unpaired surrogate escape inside a string turned into
// "\ufffd"; nothing when there is none (the common case, with no copy).
std::optional<std::string> mend_lone_surrogates(std::string_view text);

}  // namespace corvane::json
