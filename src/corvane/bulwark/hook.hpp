// The guard as the assistant's tool runs it before a tool call: one JSON event
// on standard input; exit status 0 lets the call go ahead, 1 warns, 2 blocks,
// with the reason on standard output and standard error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/bulwark/attention.hpp"

namespace corvane::bulwark {

struct HookEnv {
  std::optional<std::string> bulwark;   // KX_BULWARK: exactly "0" switches the guard off
  std::optional<std::string> data_dir;  // KX_DATA_DIR: the action graph's folder, taken as written
};

struct HookAnswer {
  int status = 0;  // 0 allow, 1 warning, 2 hard block
  std::string message;
  std::string note;  // a line for standard error alone, whatever the status; "" for none
};

bool switched_off(const HookEnv& env);

// The whole decision for one event, at the reference time `now_ts`. Anything
// that keeps it from deciding allows silently, but for an action log that
// cannot be read as one: the call is judged as without a log, and the note
// names the log (unreadable_log_line).
HookAnswer run_hook(std::string_view event_text, const HookEnv& env, int64_t now_ts);

// The message for the files at risk (`top`, at most TOP_COUNT entries).
std::string render_message(int status, std::string_view op_label, const std::vector<AtRiskEntry>& top,
                           int64_t now_ts);


}  // namespace corvane::bulwark
