// The bulwark program: the guard before each tool call of the assistant, the
// recorder of its reads and edits after each one (--record), or its help.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace corvane::bulwark {

// What the program is and how to register it with the assistant's tool.
std::string help_text();

// An event is a few kilobytes; one beyond this is no tool call the guard can
// judge, and reading on would let endless input hold the assistant up.
inline constexpr std::size_t MAX_EVENT_BYTES = std::size_t{64} << 20;

// Everything `fd` holds, or nothing when that is more than `limit` bytes.
std::optional<std::string> read_at_most(int fd, std::size_t limit = MAX_EVENT_BYTES);

// Reads the environment, standard input and the clock, and answers. A failure
// of its own never stops the assistant: it allows, silently, but names an
// action log it cannot read on standard error.
int main(int argc, char** argv);

}  // namespace corvane::bulwark
