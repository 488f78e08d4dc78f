#include "corvane/kx/actions.hpp"

#include <time.h>

#include <cstdio>
#include <stdexcept>

#include "corvane/common/files.hpp"
#include "corvane/common/json.hpp"
#include "corvane/common/splitlines.hpp"
#include "corvane/common/text.hpp"
#include "corvane/kx/settings.hpp"
#include "corvane/kx/values.hpp"

namespace corvane::kx {

std::vector<nlohmann::ordered_json> read_json_lines(const std::string& path) {
  std::vector<nlohmann::ordered_json> records;
  if (!files::exists(path)) return records;
  const files::ReadResult r = files::read_regular_file(path);
  if (r.status != files::ReadStatus::Ok) throw std::runtime_error("cannot read " + path);
  if (!text::is_valid_utf8(r.bytes)) throw std::runtime_error(path + " is not valid UTF-8");
  for (const std::string_view line : text::splitlines(r.bytes)) {
    if (text::strip(line).empty()) continue;
    if (auto value = try_parse_json_text(line)) records.push_back(std::move(*value));
  }
  return records;
}

std::vector<nlohmann::ordered_json> read_action_events(int64_t limit) {
  auto records = read_json_lines(ACTION_LOG());
  const auto n = static_cast<int64_t>(records.size());
  int64_t drop = 0;
  if (limit > 0) drop = n > limit ? n - limit : 0;
  else if (limit < 0) drop = -limit < n ? -limit : n;
  records.erase(records.begin(), records.begin() + drop);
  return records;
}

std::string utc_timestamp(int64_t seconds, int64_t micros) {
  const auto t = static_cast<time_t>(seconds);
  struct tm tm {};
  if (::gmtime_r(&t, &tm) == nullptr) throw std::runtime_error("cannot read the clock");
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string out = buf;
  if (micros != 0) {
    std::snprintf(buf, sizeof buf, ".%06lld", static_cast<long long>(micros));
    out += buf;
  }
  return out + "+00:00";
}

std::string utc_timestamp_now() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return utc_timestamp(ts.tv_sec, ts.tv_nsec / 1000);
}

std::string action_event_line(const std::string& timestamp, const std::string& kind, const std::string& summary,
                              const nlohmann::ordered_json& meta) {
  nlohmann::ordered_json event = nlohmann::ordered_json::object();
  event["timestamp"] = timestamp;
  event["kind"] = kind;
  event["summary"] = summary;
  event["meta"] = meta;
  return json::dump_line(event) + "\n";
}

}  // namespace corvane::kx
