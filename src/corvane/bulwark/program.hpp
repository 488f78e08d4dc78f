// The bulwark program: the guard before each tool call of the assistant, the
// recorder of its reads and edits after each one (--record), or its help.
#pragma once

#include <string>

namespace corvane::bulwark {

// What the program is and how to register it with the assistant's tool.
std::string help_text();

// Reads the environment, standard input and the clock, and answers. A failure
// of its own never stops the assistant: it allows, silently.
int main(int argc, char** argv);

}  // namespace corvane::bulwark
