// The action-event log: one JSON object per line, appended by the assistant's
// hooks and read back as the prime text's action trail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvane::kx {

// Every value of a JSON-lines file, in order: the whole file decoded strictly
// as UTF-8, split at every line boundary, blank lines and lines that do not
// parse skipped. A missing file has no records; an unreadable or undecodable
// one throws.
std::vector<nlohmann::ordered_json> read_json_lines(const std::string& path);

// The same values handed to `each` in order as they are read, a slice of the
// file at a time: memory holds a slice and the longest line, never the whole
// file. Once `each` gives false no more values are parsed, but the rest of
// the file is still read and checked, so it fails as read_json_lines does.
void for_each_json_line(const std::string& path, const std::function<bool(nlohmann::ordered_json&&)>& each);

// The last `count` records of the JSON-lines file at `path`, exactly those
// that read_json_lines gives last, read from the end as far back as they
// lie (the whole file is still checked to be UTF-8). `first_read` is the size
// of the first piece read from the end.
std::vector<nlohmann::ordered_json> read_last_json_lines(const std::string& path, std::size_t count,
                                                         std::size_t first_read = 64 * 1024);

// The tail of the action log: the last `limit` records when positive, all of
// them for 0, all but the first -`limit` when negative.
std::vector<nlohmann::ordered_json> read_action_events(int64_t limit = 8);

// "2026-01-31T09:15:02.000123+00:00"; the fraction is left out when the
// microsecond count is 0.
std::string utc_timestamp(int64_t seconds, int64_t micros);
std::string utc_timestamp_now();

// The log line of one event, line feed included.
std::string action_event_line(const std::string& timestamp, const std::string& kind, const std::string& summary,
                              const nlohmann::ordered_json& meta);

}  // namespace corvane::kx
