#include "corvane/bulwark/event.hpp"

#include "corvane/bulwark/json_input.hpp"
#include "corvane/bulwark/shell.hpp"
#include "corvane/common/files.hpp"
#include "corvane/common/paths.hpp"
#include "corvane/common/text.hpp"

#include <nlohmann/json.hpp>

namespace corvane::bulwark {

using nlohmann::ordered_json;

bool is_write_tool(std::string_view tool) { return tool == "Write" || tool == "NotebookEdit"; }

std::optional<ToolCall> parse_event(std::string_view text) {
  const std::optional<ordered_json> doc = parse_strict_json(text);
  if (!doc || !doc->is_object()) return std::nullopt;
  ToolCall call;
  if (const auto it = doc->find("tool_name"); it != doc->end() && it->is_string()) call.tool = it->get<std::string>();

  static const ordered_json empty = ordered_json::object();
  const ordered_json* input = &empty;
  if (const auto it = doc->find("tool_input"); it != doc->end() && truthy(*it)) {
    if (!it->is_object()) return std::nullopt;
    input = &*it;
  }
  for (const char* key : {"file_path", "path", "notebook_path"}) {
    if (const auto it = input->find(key); it != input->end() && it->is_string())
      call.named_paths.push_back(it->get<std::string>());
  }
  const char* file_key = call.tool == "NotebookEdit" ? "notebook_path" : "file_path";
  if (const auto it = input->find(file_key); it != input->end() && it->is_string())
    call.tool_file = it->get<std::string>();
  if (const auto it = doc->find("cwd"); it != doc->end() && it->is_string()) call.cwd = it->get<std::string>();
  if (call.tool == BASH_TOOL) {
    if (const auto it = input->find("command"); it != input->end()) {
      if (!it->is_string()) return std::nullopt;
      call.command = it->get<std::string>();
    }
  }
  return call;
}

std::string base_folder(const ToolCall& call) {
  const std::optional<std::string>& cwd = call.cwd;
  if (cwd && !cwd->empty() && cwd->find('\0') == std::string::npos && files::is_directory(*cwd))
    return paths::absolute(*cwd);
  return paths::absolute(".");
}

std::vector<std::string> target_paths(const ToolCall& call) {
  std::vector<std::string> out;
  for (const std::string& p : call.named_paths) {
    const std::string_view trimmed = text::strip(p);
    if (!trimmed.empty()) out.emplace_back(trimmed);
  }
  if (call.tool == BASH_TOOL) {
    for (std::string& p : command_targets(call.command)) out.push_back(std::move(p));
  }
  return out;
}

}  // namespace corvane::bulwark
