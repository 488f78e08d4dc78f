// The recorder's extension of an action graph, on the log's text: nothing
// when there is no file yet.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "corvane/bulwark/record.hpp"
#include "corvane/common/json/json_events.hpp"

namespace meshlore_test {

inline std::optional<std::string> append_action(const std::optional<std::string_view>& current, std::string_view kind,
                                                int64_t ts, std::string_view file,
                                                std::size_t keep = corvane::bulwark::KEPT_ACTIONS,
                                                corvane::bulwark::LogRefusal* refusal = nullptr) {
  corvane::json::JsonSource src(current.value_or(std::string_view()));
  corvane::bulwark::LogRefusal why;
  std::optional<std::string> out = corvane::bulwark::extend_action_log(src, kind, ts, file, keep, why);
  if (refusal) *refusal = why;
  return out;
}

}  // namespace meshlore_test
