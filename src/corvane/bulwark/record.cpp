#include "corvane/bulwark/record.hpp"

#include "corvane/bulwark/attention.hpp"
#include "corvane/bulwark/event.hpp"
#include "corvane/common/files.hpp"
#include "corvane/common/json/json.hpp"
#include "corvane/common/json/json_depth.hpp"
#include "corvane/common/json/json_events.hpp"
#include "corvane/common/json/value_builder.hpp"
#include "corvane/common/paths.hpp"
#include "corvane/common/text/text.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

namespace corvane::bulwark {

using nlohmann::ordered_json;

namespace {

// Another recorder holds the log for a few milliseconds; one that holds it
// longer is stuck, and the assistant must not wait on it.
constexpr auto LOCK_PATIENCE = std::chrono::seconds(5);
constexpr auto LOCK_RETRY = std::chrono::milliseconds(5);

// The log is read as the guard reads it (UTF-8 without a byte-order mark),
// and to its last byte: nothing after the document may be lost on rewriting.
constexpr json::JsonRules LOG_RULES{.skip_bom = false, .nul_ends_text = false};

static_assert(json::MAX_NESTING == 256 && MAX_LOG_BYTES == uint64_t{64} << 20, "the reasons below name both");
constexpr LogRefusal NOT_AN_OBJECT{"not a JSON object", true};
constexpr LogRefusal ACTIONS_NOT_A_LIST{"\"actions\" is not a list", true};
constexpr LogRefusal ACTION_NOT_AN_OBJECT{"an action is not a JSON object"};
constexpr LogRefusal REPEATED_MEMBER{"a member is given twice"};
constexpr LogRefusal TOO_DEEP{"nested more than 256 levels deep"};
constexpr LogRefusal TOO_LARGE{"more than 64 MiB besides its actions"};

// Reads an action log event by event and keeps what is written back: every
// member but the actions as it was, and of the actions the newest `keep` that
// fit in `max_bytes` beside the rest (each counted by the bytes it took in the
// log), so that a log of any length is read in bounded memory. It stops at
// the first thing that could not be written back as it was read: a member
// given twice would keep only one of its values, a lone surrogate escape
// could only be written back changed.
class LogReader {
 public:
  LogReader(const json::JsonSource& src, std::size_t keep, uint64_t max_bytes)
      : src_(src), keep_(keep), max_bytes_(max_bytes) {}

  LogRefusal refusal;
  // Whether the log has begun a value: a log without one is blank.
  bool began() const { return began_; }

  // The log as read with `action` appended, the oldest dropped beyond the
  // count and the size limit. Nothing when what is not actions is over the
  // limit.
  std::optional<std::string> with(ordered_json action) {
    const uint64_t other_bytes = src_.offset(src_.cur()) - action_bytes_;
    if (other_bytes > max_bytes_) {
      refusal = TOO_LARGE;
      return std::nullopt;
    }
    drop_oldest(other_bytes);
    ordered_json& actions = doc_["actions"];
    actions = ordered_json::array();
    auto& list = actions.get_ref<ordered_json::array_t&>();
    list.reserve(kept_.size() + 1);
    for (Kept& k : kept_) list.push_back(std::move(k.action));
    list.push_back(std::move(action));
    if (list.size() > keep_) list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - keep_));
    return json::dump_indented(doc_);
  }

  bool begin_value(uint64_t offset) { return in_actions_ || offset - action_bytes_ <= max_bytes_ || refuse(TOO_LARGE); }
  bool null() {
    return scalar(true, [](Builder& b) { return b.null(); });
  }
  bool boolean(bool v) {
    return scalar(false, [&](Builder& b) { return b.boolean(v); });
  }
  bool number_integer(int64_t v) {
    return scalar(false, [&](Builder& b) { return b.number_integer(v); });
  }
  bool number_unsigned(uint64_t v) {
    return scalar(false, [&](Builder& b) { return b.number_unsigned(v); });
  }
  bool number_float(double v, std::string_view text) {
    return scalar(false, [&](Builder& b) { return b.number_float(v, text); });
  }
  bool string(std::string& v, json::JsonSpan) {
    return scalar(false, [&](Builder& b) { return b.string(v); });
  }
  bool key(std::string& k) {
    if (depth_ == 1) at_actions_ = k == "actions";
    return builder().key(k) || refuse(REPEATED_MEMBER);
  }
  bool start_object() { return open(true); }
  bool start_array() { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool wants_text() const { return true; }

 private:
  using Builder = json::ValueBuilder<json::RepeatedKey::Refused>;

  // Where a value read now goes.
  enum class Place { Root, ActionsMember, Action, InAction, Other };

  struct Kept {
    ordered_json action;
    uint64_t bytes;
  };

  Place place() const {
    if (depth_ == 0) return Place::Root;
    if (depth_ == 1 && at_actions_) return Place::ActionsMember;
    if (in_actions_ && depth_ == 2) return Place::Action;
    if (in_actions_ && depth_ > 2) return Place::InAction;
    return Place::Other;
  }
  Builder& builder() { return in_actions_ && depth_ > 2 ? action_builder_ : doc_builder_; }

  bool refuse(const LogRefusal& why) {
    refusal = why;
    return false;
  }

  template <class Put>
  bool scalar(bool is_null, Put put) {
    began_ = true;
    switch (place()) {
      case Place::Root: return refuse(NOT_AN_OBJECT);
      case Place::ActionsMember: return is_null ? put(doc_builder_) : refuse(ACTIONS_NOT_A_LIST);
      case Place::Action: return refuse(ACTION_NOT_AN_OBJECT);
      case Place::InAction:
      case Place::Other: return put(builder());
    }
    return false;
  }

  bool open(bool object) {
    began_ = true;
    const Place at = place();
    if (++depth_ > json::MAX_NESTING) return refuse(TOO_DEEP);
    switch (at) {
      case Place::Root: return object ? doc_builder_.start_object() : refuse(NOT_AN_OBJECT);
      case Place::ActionsMember:
        if (object) return refuse(ACTIONS_NOT_A_LIST);
        in_actions_ = true;
        action_end_ = src_.offset(src_.cur());
        return doc_builder_.start_array();
      case Place::Action:
        if (!object) return refuse(ACTION_NOT_AN_OBJECT);
        action_builder_.start(action_);
        return action_builder_.start_object();
      case Place::InAction:
      case Place::Other: return object ? builder().start_object() : builder().start_array();
    }
    return false;
  }

  bool close() {
    --depth_;
    if (!in_actions_ || depth_ < 2) {
      in_actions_ = in_actions_ && depth_ != 1;  // the list of actions ends
      return doc_builder_.end();
    }
    action_builder_.end();
    if (depth_ == 2) keep_action();
    return true;
  }

  // An action is counted with the separator before it, so that the rest is
  // what is not actions.
  void keep_action() {
    const uint64_t end = src_.offset(src_.cur());
    const uint64_t bytes = end - action_end_;
    action_end_ = end;
    action_bytes_ += bytes;
    kept_bytes_ += bytes;
    kept_.push_back({std::move(action_), bytes});
    drop_oldest(0);
  }

  // Drops the oldest kept actions beyond the count, and while they take more
  // than the limit beside `other_bytes`.
  void drop_oldest(uint64_t other_bytes) {
    while (!kept_.empty() && (kept_.size() > keep_ || kept_bytes_ + other_bytes > max_bytes_)) {
      kept_bytes_ -= kept_.front().bytes;
      kept_.pop_front();
    }
  }

  const json::JsonSource& src_;
  std::size_t keep_;
  uint64_t max_bytes_;
  ordered_json doc_;
  Builder doc_builder_{doc_};
  ordered_json action_;
  Builder action_builder_;
  std::deque<Kept> kept_;
  uint64_t kept_bytes_ = 0;
  uint64_t action_bytes_ = 0;  // of every action read, kept or not
  uint64_t action_end_ = 0;    // where the last action read ends, or the list begins
  std::size_t depth_ = 0;      // lists and objects open
  bool began_ = false;
  bool at_actions_ = false;  // the top-level member being read is "actions"
  bool in_actions_ = false;  // the list of actions is open
};

// Holds an exclusive lock on the side file `path` for the object's lifetime,
// so that two recorders never read the same log and each write back their own
// action alone. The log itself is replaced by a rename, so it cannot carry the
// lock.
class LogLock {
 public:
  explicit LogLock(const std::string& path)
      : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644)) {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) fail("cannot open the lock", path);
    const auto give_up = std::chrono::steady_clock::now() + LOCK_PATIENCE;
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() > give_up)
        fail("cannot lock", path);
      std::this_thread::sleep_for(LOCK_RETRY);
    }
  }
  ~LogLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  LogLock(const LogLock&) = delete;
  LogLock& operator=(const LogLock&) = delete;

 private:
  [[noreturn]] void fail(const char* what, const std::string& path) {
    if (fd_ >= 0) ::close(fd_);
    throw std::runtime_error(std::string(what) + " " + path);
  }
  int fd_;
};

}  // namespace

std::string_view recorded_kind(std::string_view tool) {
  if (tool == "Read") return "read";
  if (tool == "Write" || tool == "Edit" || tool == "MultiEdit" || tool == "NotebookEdit") return "register_edit";
  return {};
}

std::optional<std::string> extend_action_log(json::JsonSource& src, std::string_view kind, int64_t ts,
                                             std::string_view file, std::size_t keep, LogRefusal& refusal) {
  ordered_json action = ordered_json::object();
  action["kind"] = std::string(kind);
  action["ts"] = ts;
  action["payload"] = ordered_json::object({{"file", std::string(file)}});

  const bool marked = src.starts_with("\xEF\xBB\xBF");
  LogReader reader(src, keep, MAX_LOG_BYTES);
  json::JsonEvents<LogReader, LOG_RULES> events(src, reader);
  const bool parsed = events.parse();
  const json::JsonFault fault = events.error().fault;
  // Whether the text went wrong where it ends, the place of a fault being
  // that of its first byte.
  const bool at_end = src.cur() == src.lim() && !src.more() && events.error().offset == src.offset(src.lim());
  // Blank text is a log without actions.
  if (parsed || (fault == json::JsonFault::ExpectedValue && !reader.began() && at_end)) {
    std::optional<std::string> out = reader.with(std::move(action));
    if (!out) refusal = reader.refusal;
    return out;
  }
  switch (fault) {
    case json::JsonFault::Stopped: refusal = reader.refusal; break;
    case json::JsonFault::Unreadable: refusal = {}; break;
    case json::JsonFault::BadSurrogate: refusal = {"holds a lone surrogate escape", false}; break;
    case json::JsonFault::BadUtf8: refusal = {"not UTF-8 text", true}; break;
    default: refusal = {marked ? "starts with a byte-order mark" : at_end ? "truncated JSON" : "not valid JSON", true};
  }
  return std::nullopt;
}

std::string record_event(std::string_view event_text, const HookEnv& env, int64_t now_ts) {
  if (switched_off(env)) return {};
  const std::optional<ToolCall> call = parse_event(event_text);
  if (!call) return {};
  const std::string_view kind = recorded_kind(call->tool);
  if (kind.empty() || !call->tool_file) return {};
  const std::string_view raw = text::strip(*call->tool_file);
  if (raw.empty()) return {};

  const std::string base = base_folder(*call);
  // A path longer than the system takes names no file: the call touched
  // none, and the log keeps no such path.
  if (!within_path_limit(raw, base)) return {};
  // The file as the guard resolves its targets, and the project as the guard
  // finds it from the data folder, so that its reading matches this entry.
  const std::string file = normalize(raw, base);
  if (!paths::is_absolute(file) || !within_path_limit(file)) return {};
  const std::string data_dir =
      env.data_dir && !env.data_dir->empty() ? *env.data_dir : paths::join(base, DATA_DIR_NAME);
  const std::string root = paths::resolve(paths::parent(data_dir));
  const std::string stored = file != root && paths::is_within(file, root) ? paths::relative(file, root) : file;

  files::create_directories(data_dir);
  const std::string log = paths::join(data_dir, ACTION_GRAPH_FILE);
  const LogLock lock(log + std::string(LOCK_SUFFIX));
  const bool found = files::exists(log) || files::is_symlink(log);
  const std::optional<files::RegularFile> existing = found ? files::RegularFile::open(log) : std::nullopt;
  if (found && !existing) return {};
  json::JsonSource src = existing ? json::JsonSource(existing->fd()) : json::JsonSource(std::string_view());
  LogRefusal refusal;
  if (const std::optional<std::string> updated = extend_action_log(src, kind, now_ts, stored, KEPT_ACTIONS, refusal)) {
    files::write_atomic(log, *updated);
    return {};
  }
  if (refusal.problem.empty()) return {};
  // A log within the limit is read whole once more, as the guard reads it,
  // to be named in the guard's own words when the guard cannot read it
  // either; a larger one is named with the reason the recorder found.
  if (existing->size() <= MAX_LOG_BYTES) {
    const files::ReadResult whole = files::read_regular_file(log, MAX_LOG_BYTES);
    std::string_view problem;
    if (whole.status == files::ReadStatus::Ok && !parse_action_graph(whole.bytes, &problem))
      return unreadable_log_line(log, problem);
  } else if (refusal.damaged) {
    return unreadable_log_line(log, refusal.problem);
  }
  return unextendable_log_line(log, refusal.problem);
}

}  // namespace corvane::bulwark
