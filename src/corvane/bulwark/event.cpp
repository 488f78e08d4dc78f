#include "corvane/bulwark/event.hpp"

#include "corvane/bulwark/json_input.hpp"
#include "corvane/bulwark/shell.hpp"
#include "corvane/common/files.hpp"
#include "corvane/common/paths.hpp"
#include "corvane/common/text/text.hpp"

#include <nlohmann/json.hpp>

#include <utility>

namespace corvane::bulwark {

using nlohmann::ordered_json;

bool is_write_tool(std::string_view tool) { return tool == "Write" || tool == "NotebookEdit"; }

namespace {

// The members of the event the guard reads, and those of its tool input.
enum class Member { Other, ToolName, ToolInput, Cwd, FilePath, Path, NotebookPath, Command };

Member top_member(std::string_view key) {
  if (key == "tool_name") return Member::ToolName;
  if (key == "tool_input") return Member::ToolInput;
  if (key == "cwd") return Member::Cwd;
  return Member::Other;
}

Member input_member(std::string_view key) {
  if (key == "file_path") return Member::FilePath;
  if (key == "path") return Member::Path;
  if (key == "notebook_path") return Member::NotebookPath;
  if (key == "command") return Member::Command;
  return Member::Other;
}

// A member's value as far as the guard cares: absent, a string, or anything else.
struct Slot {
  bool present = false;
  std::optional<std::string> text;
  void set(std::optional<std::string> v) {
    present = true;
    text = std::move(v);
  }
};

// The tool input: absent or false counts as an empty mapping; any other value
// that is not an object makes the event unreadable.
enum class Input { Empty, Object, OpenList, Unusable };

// Keeps the few members the guard reads while the event streams past. A
// member given twice counts with its last value, as a parsed document has it.
class EventReader final : public nlohmann::json_sax<ordered_json> {
 public:
  bool top_is_object = false;
  Slot tool_name, cwd;
  Input input = Input::Empty;
  Slot file_path, path, notebook_path, command;

  bool null() override { return scalar(std::nullopt, false); }
  bool boolean(bool v) override { return scalar(std::nullopt, v); }
  bool number_integer(number_integer_t v) override { return scalar(std::nullopt, v != 0); }
  bool number_unsigned(number_unsigned_t v) override { return scalar(std::nullopt, v != 0); }
  bool number_float(number_float_t v, const string_t&) override { return scalar(std::nullopt, v != 0.0); }
  bool string(string_t& v) override {
    // Only the strings the guard keeps are copied: a Write's content is not.
    const bool kept = (depth_ == 1 && (top_key_ == Member::ToolName || top_key_ == Member::Cwd)) ||
                      (depth_ == 2 && in_input_ && input_slot());
    return scalar(kept ? std::optional<std::string>(v) : std::nullopt, !v.empty());
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool key(string_t& k) override {
    if (depth_ == 1) top_key_ = top_member(k);
    if (depth_ == 2 && in_input_) input_key_ = input_member(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  Slot* input_slot() {
    switch (input_key_) {
      case Member::FilePath: return &file_path;
      case Member::Path: return &path;
      case Member::NotebookPath: return &notebook_path;
      case Member::Command: return &command;
      default: return nullptr;
    }
  }

  void new_input(Input state) {
    input = state;
    file_path = path = notebook_path = command = Slot{};
  }

  // A value (`text` when it is a string the guard may keep) at the current depth.
  bool scalar(std::optional<std::string> text, bool true_value) {
    if (depth_ == 0) return false;  // the event is not an object
    if (depth_ == 1) {
      if (top_key_ == Member::ToolName) tool_name.set(std::move(text));
      if (top_key_ == Member::Cwd) cwd.set(std::move(text));
      if (top_key_ == Member::ToolInput) new_input(true_value ? Input::Unusable : Input::Empty);
    } else if (depth_ == 2 && in_input_) {
      if (Slot* slot = input_slot()) slot->set(std::move(text));
    } else if (depth_ == 2 && input == Input::OpenList && top_key_ == Member::ToolInput) {
      input = Input::Unusable;  // a list with an item
    }
    return true;
  }

  bool open(bool object) {
    if (depth_ == 0) {
      if (!object) return false;
      top_is_object = true;
    } else if (depth_ == 1) {
      if (top_key_ == Member::ToolName) tool_name.set(std::nullopt);
      if (top_key_ == Member::Cwd) cwd.set(std::nullopt);
      if (top_key_ == Member::ToolInput) {
        new_input(object ? Input::Object : Input::OpenList);
        in_input_ = object;
      }
    } else {
      scalar(std::nullopt, true);
    }
    ++depth_;
    return true;
  }

  bool close() {
    --depth_;
    if (depth_ == 1) in_input_ = false;
    return true;
  }

  std::size_t depth_ = 0;
  Member top_key_ = Member::Other;
  Member input_key_ = Member::Other;
  bool in_input_ = false;  // the open object at depth 2 is the tool input
};

}  // namespace

std::optional<ToolCall> parse_event(std::string_view text) {
  EventReader r;
  if (!read_strict_json(text, r) || !r.top_is_object || r.input == Input::Unusable) return std::nullopt;
  ToolCall call;
  if (r.tool_name.text) call.tool = *r.tool_name.text;
  for (const Slot* slot : {&r.file_path, &r.path, &r.notebook_path})
    if (slot->text) call.named_paths.push_back(*slot->text);
  call.tool_file = call.tool == "NotebookEdit" ? r.notebook_path.text : r.file_path.text;
  call.cwd = r.cwd.text;
  if (call.tool == BASH_TOOL && r.command.present) {
    if (!r.command.text) return std::nullopt;
    call.command = *r.command.text;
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
