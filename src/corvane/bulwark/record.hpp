// Keeping the assistant's action graph: after each tool call that reads or
// edits a file, one action is added to chat_action_graph.json, the log the
// guard scores attention from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/bulwark/hook.hpp"
#include "corvane/common/json/json_events.hpp"

namespace corvane::bulwark {

// The log keeps this many of the newest actions; older ones no longer weigh
// anything after a few hours anyway.
inline constexpr std::size_t KEPT_ACTIONS = 2000;
// The log is rewritten whole on every call: what it keeps besides the newest
// actions must fit in this many bytes, and older actions go beyond it too.
inline constexpr uint64_t MAX_LOG_BYTES = uint64_t{64} << 20;
inline constexpr std::string_view LOCK_SUFFIX = ".lock";

// The action kind a finished call of `tool` is recorded as; empty for tools
// that neither read nor edit a file.
std::string_view recorded_kind(std::string_view tool);

// Why the recorder leaves an action log as it is.
struct LogRefusal {
  std::string_view problem;  // in a few words; empty when the file could not be read
  bool damaged = false;      // the guard cannot read it as an action log either
};

// The action graph read from `src` (blank text is a log without actions)
// with one more action, the oldest dropped beyond `keep` and beyond
// MAX_LOG_BYTES. The log is read in pieces, so memory holds what is kept, not
// the whole log. Nothing, with the reason in `refusal`, when it is not an
// action graph that can be extended without losing anything of it: not a
// JSON object in well-formed UTF-8 with nothing after it, "actions" not a
// list of objects, a member given twice, a lone surrogate escape, nested
// beyond json::MAX_NESTING, or more than MAX_LOG_BYTES besides its actions.
std::optional<std::string> extend_action_log(json::JsonSource& src, std::string_view kind, int64_t ts,
                                             std::string_view file, std::size_t keep, LogRefusal& refusal);

// Records the read or edit that the finished tool call `event_text` made, at
// time `now_ts`; a file path beyond the system's limit names no file and is
// not recorded. The log is read in pieces, so one of any length is cut to its
// newest actions. Throws std::runtime_error when the log cannot be written;
// leaves a log it cannot extend as it is and returns the line for standard
// error that names it (unreadable_log_line when the guard cannot read it
// either, else unextendable_log_line), else "".
std::string record_event(std::string_view event_text, const HookEnv& env, int64_t now_ts);

}  // namespace corvane::bulwark
