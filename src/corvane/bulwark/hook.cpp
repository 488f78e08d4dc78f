#include "corvane/bulwark/hook.hpp"

#include "corvane/bulwark/event.hpp"
#include "corvane/bulwark/shell.hpp"
#include "corvane/common/files.hpp"
#include "corvane/common/paths.hpp"
#include "corvane/common/text.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

namespace corvane::bulwark {

namespace {

constexpr std::size_t LABEL_CHARS = 120;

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

std::optional<std::string> getenv_opt(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::optional<std::string>(v) : std::nullopt;
}

std::string read_all(int fd) {
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0) {
      return out;
    } else if (errno != EINTR) {
      throw std::runtime_error("cannot read the event");
    }
  }
}

void write_all(int fd, std::string_view s) {
  while (!s.empty()) {
    const ssize_t n = ::write(fd, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a closed stream takes no message; the status still answers
    s.remove_prefix(static_cast<std::size_t>(n));
  }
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
    op_label = "bash: " + std::string(text::strip(text::cp_prefix(call->command, LABEL_CHARS)));
  } else {
    return {};
  }

  const std::vector<std::string> targets = target_paths(*call);
  // A hard command without a path still looks for attended files (it finds
  // none, but the search is the same), a soft one has nothing to protect.
  if (targets.empty() && !hard) return {};

  const std::optional<std::string> data_dir = find_data_dir(targets, env.data_dir);
  if (!data_dir) return {};
  const files::ReadResult graph = files::read_regular_file(paths::join(*data_dir, ACTION_GRAPH_FILE));
  if (graph.status != files::ReadStatus::Ok) return {};
  const std::optional<std::vector<ChatAction>> actions = parse_action_graph(graph.bytes);
  if (!actions) return {};

  std::vector<AtRiskEntry> top =
      select_at_risk(targets, score_attention(*actions, now_ts), paths::parent(*data_dir));
  if (top.empty()) return {};
  if (top.size() > TOP_COUNT) top.resize(TOP_COUNT);

  int64_t max_edits = 0;
  for (const AtRiskEntry& e : top) max_edits = std::max(max_edits, e.edits);
  const int status = hard && max_edits >= 2 ? 2 : 1;
  return {status, render_message(status, op_label, top, now_ts)};
}

int main() {
  try {
    std::signal(SIGPIPE, SIG_IGN);
    const HookEnv env{getenv_opt("KX_BULWARK"), getenv_opt("KX_DATA_DIR")};
    if (switched_off(env)) return 0;
    const std::string event = read_all(STDIN_FILENO);
    const HookAnswer answer = run_hook(event, env, static_cast<int64_t>(std::time(nullptr)));
    if (answer.status != 0) {
      // Standard output as the hook protocol has it; standard error is where
      // the assistant's tool takes a block's reason from.
      write_all(STDOUT_FILENO, answer.message);
      write_all(STDERR_FILENO, answer.message);
    }
    return answer.status;
  } catch (...) {
    return 0;  // the guard must never stand in the assistant's way by failing
  }
}

}  // namespace corvane::bulwark
