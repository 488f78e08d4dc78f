#include "corvane/kx/actions.hpp"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>

#include "corvane/common/files.hpp"
#include "corvane/common/json/json.hpp"
#include "corvane/common/text/splitlines.hpp"
#include "corvane/common/text/text.hpp"
#include "corvane/kx/settings.hpp"
#include "corvane/kx/values.hpp"

namespace corvane::kx {

namespace {

// A file read a slice at a time, each slice cut where a character begins, so
// that no slice splits one, and checked as UTF-8 as it comes: memory holds a
// slice, never the whole file. It fails as a reading of the whole file at
// once would: a file that cannot be read to its end says so, whatever else
// is wrong with it.
class Utf8Slices {
 public:
  explicit Utf8Slices(const std::string& path) : path_(path), file_(files::RegularFile::open(path)) {
    if (!file_) throw std::runtime_error("cannot read " + path);
  }

  // The next slice; empty at the end of the file.
  std::string_view next() {
    buf_.erase(0, given_);
    given_ = 0;
    while (true) {
      const bool end = !read_more();
      std::size_t cut = buf_.size();
      if (!end) {
        // Cut before the last character start among the last four bytes (a
        // well-formed character has at most three bytes after its first);
        // with none there the slice is ill-formed as it stands.
        for (std::size_t p = buf_.size(); p-- > 0 && p + 4 >= buf_.size();) {
          if ((static_cast<unsigned char>(buf_[p]) & 0xC0) != 0x80) {
            cut = p;
            break;
          }
        }
        if (cut == 0) continue;
      }
      if (!text::is_valid_utf8(std::string_view(buf_).substr(0, cut))) {
        while (read_more()) buf_.clear();
        throw std::runtime_error(path_ + " is not valid UTF-8");
      }
      given_ = cut;
      return std::string_view(buf_).substr(0, cut);
    }
  }

 private:
  static constexpr std::size_t kSlice = std::size_t{1} << 20;

  // Appends the next bytes of the file to the buffer; false at its end. A
  // file is read as far as its size when opened; a kernel file, which tells
  // no size, to its end.
  bool read_more() {
    std::size_t want = kSlice;
    if (file_->size() > 0) want = static_cast<std::size_t>(std::min<uint64_t>(want, file_->size() - at_));
    if (want == 0) return false;
    const std::size_t held = buf_.size();
    buf_.resize(held + want);
    const std::optional<std::size_t> got = file_->read_some(at_, want, buf_.data() + held);
    if (!got) throw std::runtime_error("cannot read " + path_);
    buf_.resize(held + *got);
    at_ += *got;
    return *got > 0;
  }

  std::string path_;
  std::optional<files::RegularFile> file_;
  std::string buf_;
  std::size_t given_ = 0;  // the bytes at the buffer's start handed out last
  uint64_t at_ = 0;
};

}  // namespace

void for_each_json_line(const std::string& path, const std::function<bool(nlohmann::ordered_json&&)>& each) {
  if (!files::exists(path)) return;
  Utf8Slices slices(path);
  bool wanted = true;
  const auto take = [&](std::string_view line) {
    if (wanted && !text::strip(line).empty())
      if (auto value = try_parse_json_text(line)) wanted = each(std::move(*value));
    return wanted;
  };
  // The start of a line that no slice has ended yet, searched to its end.
  std::string held;
  for (std::string_view slice; !(slice = slices.next()).empty();) {
    if (!wanted) continue;
    if (held.empty()) {
      held = slice.substr(text::each_ended_line(slice, take));
    } else {
      const std::size_t searched = held.size();
      held += slice;
      held.erase(0, text::each_ended_line(held, take, searched));
    }
  }
  take(held);
}

std::vector<nlohmann::ordered_json> read_json_lines(const std::string& path) {
  std::vector<nlohmann::ordered_json> records;
  for_each_json_line(path, [&](nlohmann::ordered_json&& record) {
    records.push_back(std::move(record));
    return true;
  });
  return records;
}

std::vector<nlohmann::ordered_json> read_last_json_lines(const std::string& path, std::size_t count,
                                                         std::size_t first_read) {
  std::vector<nlohmann::ordered_json> records;
  if (count == 0 || !files::exists(path)) return records;
  std::optional<files::RegularFile> file = files::RegularFile::open(path);
  if (!file) throw std::runtime_error("cannot read " + path);
  // A kernel file tells no size; read it the whole way.
  if (file->size() == 0) {
    records = read_json_lines(path);
    if (records.size() > count) records.erase(records.begin(), records.end() - static_cast<std::ptrdiff_t>(count));
    return records;
  }
  // The log is ASCII as the system writes it; a hand-edited one is checked
  // the whole way all the same.
  for (Utf8Slices slices(path); !slices.next().empty();) {
  }

  // Pieces are read from the end backwards, each twice the last, so that a
  // long line costs a few reads and copies in all. `head` holds the bytes
  // from `from` up to the first line already taken.
  std::string head;
  uint64_t from = file->size();
  std::size_t piece = std::max<std::size_t>(first_read, 1);
  while (records.size() < count && from > 0) {
    const auto n = static_cast<std::size_t>(std::min<uint64_t>(piece, from));
    piece *= 2;
    from -= n;
    std::string joined(n, '\0');
    if (!file->read_at(from, n, joined.data())) throw std::runtime_error("cannot read " + path);
    joined += head;
    head = std::move(joined);
    // Whole lines begin after the first line boundary of what is held, or at
    // the file's start. A cut between the "\r" and "\n" of a pair leaves an
    // empty line, skipped like every blank one, so the records are still
    // those of the whole file's reading.
    std::size_t whole = 0;
    if (from > 0) {
      std::size_t i = 0;
      while (i < head.size() && (static_cast<unsigned char>(head[i]) & 0xC0) == 0x80) ++i;
      whole = std::string::npos;
      while (i < head.size()) {
        if (text::is_line_boundary(text::next_cp(head, i))) {
          whole = i;
          break;
        }
      }
      if (whole == std::string::npos) continue;
    }
    const auto lines = text::splitlines(std::string_view(head).substr(whole));
    for (auto line = lines.rbegin(); line != lines.rend() && records.size() < count; ++line) {
      if (text::strip(*line).empty()) continue;
      if (auto value = try_parse_json_text(*line)) records.push_back(std::move(*value));
    }
    head.resize(whole);
  }
  std::reverse(records.begin(), records.end());
  return records;
}

std::vector<nlohmann::ordered_json> read_action_events(int64_t limit) {
  // Only the newest events are shown before each prompt, from a log that
  // grows for ever.
  if (limit > 0) return read_last_json_lines(ACTION_LOG(), static_cast<std::size_t>(limit));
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
