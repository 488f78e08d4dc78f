// Colour in the audit's report, when standard output is a terminal.
#pragma once

#include <string>
#include <string_view>

namespace corvane::audit {

// Whether standard output is a terminal, asked once per run.
bool COLOR();

// Wraps `text` in the ANSI sequence of a colour name and the reset sequence;
// an unknown name gets the reset alone. Disabled, the text comes back as is.
std::string colored(std::string_view code, std::string_view text, bool enabled = true);

}  // namespace corvane::audit
