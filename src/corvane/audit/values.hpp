// How the reports write a stored value into a line of text.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace corvane::audit {

// A string as it stands, a whole number in decimal, a fraction in its
// shortest round-trip form.
std::string plain_text(const nlohmann::ordered_json& v);

}  // namespace corvane::audit
