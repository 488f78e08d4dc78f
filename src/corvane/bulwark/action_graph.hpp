// The assistant's action graph (chat_action_graph.json in the project data
// folder) as the guard reads it: only the actions that count toward
// attention, and of each only what attention needs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::bulwark {

inline constexpr std::string_view ACTION_GRAPH_FILE = "chat_action_graph.json";

// One recorded action that counts toward attention.
struct ChatAction {
  std::string kind;
  int64_t ts = 0;  // seconds since the epoch; 0 when unknown
  std::string file;
};

// The counted actions of an action graph document, in stored order. Nothing
// when the text is not a JSON object in well-formed UTF-8; actions of a shape
// that cannot be read are skipped.
std::optional<std::vector<ChatAction>> parse_action_graph(std::string_view text);

}  // namespace corvane::bulwark
