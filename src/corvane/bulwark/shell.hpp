// Reading a shell command as text: is it an irreversible deletion (hard), a
// plain overwrite or removal (soft), or neither, and which paths does it name.
// Nothing is parsed as shell syntax, expanded or run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvane::bulwark {

enum class CommandClass { None, Soft, Hard };

// Hard when any hard pattern is found anywhere in the command, else soft when
// a soft pattern is, else none.
CommandClass classify_command(std::string_view command);

// Paths written after an `rm` and its options or after an overwriting ">",
// trimmed, in order, duplicates kept. Only words holding a "/" and not
// starting with "-" count: bare names are too ambiguous to resolve.
std::vector<std::string> command_targets(std::string_view command);

}  // namespace corvane::bulwark
