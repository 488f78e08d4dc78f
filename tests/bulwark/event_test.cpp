// The event reader streams the event instead of building it; it must read
// every event exactly as a parsed document would, repeated members included.
#include "corvane/bulwark/event.hpp"
#include "corvane/bulwark/json_input.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace corvane::bulwark {
namespace {

using nlohmann::ordered_json;

// The event read from a whole parsed document: what the guard relies on.
std::optional<ToolCall> read_from_document(const std::string& text) {
  // With exceptions off, broken text comes back as a discarded value. The parser lets the last of
  // repeated members win, which is the rule the stream has to reproduce.
  const ordered_json doc = ordered_json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  // A member of the wrong type is treated like a missing one, so "cwd": "/a" followed by "cwd": 1
  // gives no folder at all.
  const auto string_at = [](const ordered_json& o, const char* key) -> std::optional<std::string> {
    const auto it = o.find(key);
    if (it == o.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  ToolCall call;
  call.tool = string_at(doc, "tool_name").value_or("");
  ordered_json input = ordered_json::object();
  // A value that truthy() turns down counts as no input and leaves the empty object in place. Any
  // other value that is not an object voids the whole event.
  if (const auto it = doc.find("tool_input"); it != doc.end() && truthy(*it)) {
    if (!it->is_object()) return std::nullopt;
    input = *it;
  }
  // Paths come in the order of this list, not of the event, and only direct members count: a
  // file_path inside a nested object is not found.
  for (const char* key : {"file_path", "path", "notebook_path"})
    if (auto p = string_at(input, key)) call.named_paths.push_back(*p);
  call.tool_file = string_at(input, call.tool == "NotebookEdit" ? "notebook_path" : "file_path");
  call.cwd = string_at(doc, "cwd");
  // Only for Bash does the command matter, and there a null or a list voids the event instead of
  // being skipped. Other tools may carry anything under that name.
  if (call.tool == "Bash" && input.contains("command")) {
    if (!input["command"].is_string()) return std::nullopt;
    call.command = input["command"].get<std::string>();
  }
  return call;
}

void expect_same(const std::string& text) {
  SCOPED_TRACE(text);
  const std::optional<ToolCall> streamed = parse_event(text);
  const std::optional<ToolCall> parsed = read_from_document(text);
  // Both readers have to agree on refusing as well. A failure here leaves only expect_same, so the
  // caller still goes on to its next event.
  ASSERT_EQ(streamed.has_value(), parsed.has_value());
  if (!parsed) return;
  EXPECT_EQ(streamed->tool, parsed->tool);
  EXPECT_EQ(streamed->named_paths, parsed->named_paths);
  EXPECT_EQ(streamed->command, parsed->command);
  EXPECT_EQ(streamed->cwd, parsed->cwd);
  EXPECT_EQ(streamed->tool_file, parsed->tool_file);
}

TEST(EventReader, ReadsOddAndRepeatedMembersAsADocumentWould) {
  // Several rows turn on order. When "command": 1 comes before the name Bash, the number voids the
  // event, but that is known only once the name arrives. When tool_input is given twice as an
  // object, the second replaces the first without merging: path q/ stands and the command ls is
  // gone.
  const char* events[] = {
      R"({"tool_name": "Write", "tool_input": {"file_path": "a/b", "content": "x"}, "cwd": "/w"})",
      R"({"tool_name": "Write", "tool_name": "Edit", "tool_input": {"file_path": "a", "file_path": "b"}})",
      R"({"tool_name": "Edit", "tool_name": 3, "tool_input": {"file_path": "a"}})",
      R"({"tool_name": ["Bash"], "tool_input": {"command": 1}})",
      R"({"tool_input": {"command": 1}, "tool_name": "Bash"})",
      R"({"tool_name": "Bash", "tool_input": {"command": "rm x/", "command": null}})",
      R"({"tool_name": "Bash", "tool_input": {"command": {"a": "b"}, "command": "rm x/"}})",
      R"({"tool_name": "Bash", "tool_input": {"path": "p/", "command": "ls"}, "tool_input": {"path": "q/"}})",
      R"({"tool_name": "Bash", "tool_input": {"path": "p/"}, "tool_input": null})",
      R"({"tool_name": "Bash", "tool_input": {"path": "p/"}, "tool_input": "x"})",
      R"({"tool_name": "Bash", "tool_input": "x", "tool_input": {"path": "p/"}})",
      R"({"tool_name": "Write", "tool_input": []})",
      R"({"tool_name": "Write", "tool_input": [[]]})",
      R"({"tool_name": "Write", "tool_input": [], "other": [1], "cwd": ["/w"]})",
      R"({"tool_name": "Write", "tool_input": {}})",
      R"({"tool_name": "Write", "tool_input": 0})",
      R"({"tool_name": "Write", "tool_input": -0.0})",
      R"({"tool_name": "Write", "tool_input": 0.5})",
      R"({"tool_name": "Write", "tool_input": ""})",
      R"({"tool_name": "Write", "tool_input": false})",
      R"({"tool_name": "Write", "tool_input": true})",
      R"({"tool_name": "NotebookEdit", "tool_input": {"notebook_path": "n.ipynb", "file_path": "f"}})",
      R"({"tool_name": "Write", "tool_input": {"nested": {"file_path": "deep"}, "path": ["a"], "notebook_path": "n"}})",
      R"({"tool_name": "Write", "extra": {"tool_input": {"file_path": "x"}}, "cwd": "/a", "cwd": 1})",
      R"({"tool_name": "Write", "tool_input": {"file_path": "x"}} trailing)",
      R"([{"tool_name": "Write"}])",
      R"("Write")",
      R"({"tool_name": "W\u00e9rite", "tool_input": {"file_path": "\ud83d\ude00/x"}})",
      R"({})",
      "",
  };
  for (const char* e : events) expect_same(e);
}

TEST(EventReader, RandomEventsOfTheMembersItReadsMatchADocumentsReading) {
  // Few names drawn many times make repeated members common, which is where a stream and a
  // document could differ.
  const std::vector<std::string> keys = {"\"tool_name\"", "\"tool_input\"", "\"cwd\"", "\"file_path\"",
                                         "\"path\"", "\"notebook_path\"", "\"command\"", "\"other\""};
  const std::vector<std::string> scalars = {"\"Bash\"", "\"Write\"", "\"NotebookEdit\"", "\"a/b\"", "\"\"",
                                            "0", "1", "0.0", "true", "false", "null"};
  std::mt19937 rng(25);
  const auto pick = [&](const std::vector<std::string>& from) { return from[rng() % from.size()]; };
  // A std::function lets the lambda call itself. Half the draws give a scalar, a third an object
  // and a sixth a list. Events start at depth 1, so depth 3 holds scalars only and the nesting
  // ends there.
  std::function<std::string(int)> value = [&](int depth) -> std::string {
    const unsigned r = rng() % 6;
    if (depth > 2 || r < 3) return pick(scalars);
    std::string out = r == 5 ? "[" : "{";
    const int n = static_cast<int>(rng() % 4);
    for (int i = 0; i < n; ++i) {
      if (i) out += ", ";
      if (r != 5) out += pick(keys) + ": ";
      out += value(depth + 1);
    }
    return out + (r == 5 ? "]" : "}");
  };
  // Each text built here is valid JSON, so a refusal comes from tool_input or command being of the
  // wrong kind, never from syntax.
  for (int i = 0; i < 3000; ++i) {
    std::string event = "{";
    const int n = static_cast<int>(rng() % 5);
    for (int k = 0; k < n; ++k) event += (k ? ", " : "") + pick(keys) + ": " + value(1);
    expect_same(event + "}");
  }
}

}  // namespace
}  // namespace corvane::bulwark
