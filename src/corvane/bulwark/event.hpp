// The pending tool call as the assistant's tool hands it to the hook, and the
// paths that call would write, edit or delete.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::bulwark {

inline constexpr std::string_view EDIT_TOOL = "Edit";
inline constexpr std::string_view BASH_TOOL = "Bash";
bool is_write_tool(std::string_view tool);  // "Write" or "NotebookEdit"

struct ToolCall {
  std::string tool;                     // "" when the event names none
  std::vector<std::string> named_paths; // string values of file_path, path, notebook_path, in that order
  std::string command;                  // the shell command of a Bash call
  std::optional<std::string> cwd;       // the folder the assistant works in, when the event names one
  // The file a read or edit tool worked on: its file_path, or the
  // notebook_path of a NotebookEdit call; nothing when that is not a string.
  std::optional<std::string> tool_file;
};

// The folder relative paths of the call are taken from: the event's "cwd"
// when it names an existing folder, else this process's working directory.
std::string base_folder(const ToolCall& call);

// Nothing when the event is not a JSON object or a member the guard relies on
// has a shape it cannot read; the caller then lets the call through.
std::optional<ToolCall> parse_event(std::string_view text);

// The call's target paths in the order found, duplicates kept: the named
// paths trimmed (blank ones dropped), then for a Bash call the paths its
// command names.
std::vector<std::string> target_paths(const ToolCall& call);

}  // namespace corvane::bulwark
