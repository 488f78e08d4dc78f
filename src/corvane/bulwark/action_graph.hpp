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

// Text with nothing but JSON white space in it: a log file that was created
// and never written, which holds no actions rather than a damaged log.
bool is_blank(std::string_view text);

// The counted actions of an action graph document, in stored order; blank
// text has none. Nothing when the text cannot be read as an action graph: not
// a JSON object in well-formed UTF-8, or its "actions" neither a list nor
// null; `problem`, when given, then says why in a few words. Actions of a
// shape that cannot be read are skipped.
std::optional<std::vector<ChatAction>> parse_action_graph(std::string_view text,
                                                          std::string_view* problem = nullptr);

// The line for standard error about the action log `path` that cannot be
// read as one for `problem`: the guard has nothing to go on and the recorder
// adds nothing to it until it is removed.
std::string unreadable_log_line(std::string_view path, std::string_view problem);

// The same for an action log the guard still reads but the recorder cannot
// write back as it found it: the recorder adds nothing to it until it is
// removed.
std::string unextendable_log_line(std::string_view path, std::string_view problem);

}  // namespace corvane::bulwark
