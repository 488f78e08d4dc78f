/*
 * Decides on one tool call from its JSON event. run_hook parses the event, admits writes, edits
 * and destructive shell commands, takes the targets relative to the call's base folder, finds the
 * action graph and scores its files at the given time. The files at risk set the status and fill
 * the text that render_message puts together. A step that finds nothing to go on returns the
 * default answer, which allows the call. Event, environment and time come in as arguments, while
 * folders and the log are looked up on disk.
 */
#include "corvane/bulwark/hook.hpp"

#include "corvane/bulwark/event.hpp"
#include "corvane/bulwark/shell.hpp"
#include "corvane/common/files.hpp"
#include "corvane/common/paths.hpp"
#include "corvane/common/text/text.hpp"

#include <algorithm>
#include <cmath>

namespace corvane::bulwark {

namespace {

constexpr std::size_t LABEL_CHARS = 120;

// A timestamp of 0, the default of a record, shows as "?". Otherwise seconds become minutes: 90
// seconds are 1.5 and show as 2, and 150 are 2.5 and show as 2 as well.
std::string age_minutes(int64_t last_ts, int64_t now_ts) {
  if (last_ts == 0) return "?";
  const double minutes = (static_cast<double>(now_ts) - static_cast<double>(last_ts)) / 60.0;
  return std::to_string(static_cast<int64_t>(std::nearbyint(minutes)));  // halves go to even
}

std::string file_line(const AtRiskEntry& e, int64_t now_ts) {
  std::string line = "  " + e.path + "  [";
  if (e.reads > 0) line += "read " + std::to_string(e.reads) + "\u00d7";
  if (e.edits > 0) line += std::string(e.reads > 0 ? ", " : "") + "edited " + std::to_string(e.edits) + "\u00d7";
  return line + ", last touched " + age_minutes(e.last_ts, now_ts) + " min ago]";
}

// A command spread over lines is shown on the message's one line.
std::string one_line(std::string_view command) {
  std::string out;
  out.reserve(command.size());
  for (std::size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    // The carriage return of a CRLF pair is dropped and its newline becomes the space, so the pair
    // yields one space, not two.
    if (c == '\r' && i + 1 < command.size() && command[i + 1] == '\n') continue;
    out.push_back(c == '\n' || c == '\r' ? ' ' : c);
  }
  return out;
}

}  // namespace

bool switched_off(const HookEnv& env) { return env.bulwark && *env.bulwark == "0"; }

std::string render_message(int status, std::string_view op_label, const std::vector<AtRiskEntry>& top,
                           int64_t now_ts) {
  std::string m = status == 2 ? "Corvane Bulwark [HARD BLOCK]\n" : "Corvane Bulwark [WARNING]\n";
  m += "Operation: " + std::string(op_label) + "\n";
  m += "\nThe following high-attention files will be affected:\n\n";
  for (const AtRiskEntry& e : top) m += file_line(e, now_ts) + "\n";
  m += "\nThis operation cannot be undone.\n";
  m += status == 2 ? "Please type 'yes, proceed' to confirm, or rephrase your request.\n"
                   : "Please confirm with the user before proceeding.\n";
  m += "\n  (To bypass: set KX_BULWARK=0 in your environment)\n";
  return m;
}

HookAnswer run_hook(std::string_view event_text, const HookEnv& env, int64_t now_ts) {
  if (switched_off(env)) return {};
  const std::optional<ToolCall> call = parse_event(event_text);
  if (!call) return {};

  bool hard = false;
  std::string op_label;
  if (is_write_tool(call->tool) || call->tool == EDIT_TOOL) {
    op_label = call->tool;
  } else if (call->tool == BASH_TOOL) {
    const CommandClass c = classify_command(call->command);
    if (c == CommandClass::None) return {};
    hard = c == CommandClass::Hard;
    op_label = "bash: " + one_line(text::strip(text::cp_prefix(call->command, LABEL_CHARS)));
  } else {
    return {};
  }

  const std::string base = base_folder(*call);
  std::vector<std::string> targets = target_paths(*call);
  // A path longer than the system takes names no file.
  std::erase_if(targets, [&](const std::string& t) { return !within_path_limit(t, base); });
  // A hard command without a path still looks for attended files (it finds
  // none, but the search is the same), a soft one has nothing to protect.
  if (targets.empty() && !hard) return {};

  const std::optional<std::string> data_dir = find_data_dir(targets, env.data_dir, base);
  if (!data_dir) return {};
  const std::string log = paths::join(*data_dir, ACTION_GRAPH_FILE);
  const files::ReadResult graph = files::read_regular_file(log);
  if (graph.status != files::ReadStatus::Ok) return {};
  std::string_view problem;
  const std::optional<std::vector<ChatAction>> actions = parse_action_graph(graph.bytes, &problem);
  if (!actions) return {0, "", unreadable_log_line(log, problem)};

  // The recorder stores paths relative to the data folder's parent, so that same parent is the
  // project root here.
  const std::vector<AtRiskEntry> top =
      select_at_risk(targets, score_attention(*actions, now_ts), paths::parent(*data_dir), base, TOP_COUNT);
  if (top.empty()) return {};

  int64_t max_edits = 0;
  for (const AtRiskEntry& e : top) max_edits = std::max(max_edits, e.edits);
  // Blocking takes both a hard command and a listed file with at least two edits: over files
  // edited 0 and 1 times a hard command warns, over 1 and 2 it blocks. Writes and edits leave
  // `hard` false, so they warn at most.
  const int status = hard && max_edits >= 2 ? 2 : 1;
  return {status, render_message(status, op_label, top, now_ts), {}};
}

}  // namespace corvane::bulwark
