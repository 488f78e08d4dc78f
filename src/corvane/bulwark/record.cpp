#include "corvane/bulwark/record.hpp"

#include "corvane/bulwark/attention.hpp"
#include "corvane/bulwark/event.hpp"
#include "corvane/bulwark/json_input.hpp"
#include "corvane/common/files.hpp"
#include "corvane/common/json/json.hpp"
#include "corvane/common/json/json_depth.hpp"
#include "corvane/common/json/value_builder.hpp"
#include "corvane/common/paths.hpp"
#include "corvane/common/text/text.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

namespace corvane::bulwark {

using nlohmann::ordered_json;

namespace {

// The log is rewritten whole on every call; one far larger than anything
// this recorder writes is someone else's and is left alone.
constexpr int64_t MAX_LOG_BYTES = int64_t{64} << 20;
// Another recorder holds the log for a few milliseconds; one that holds it
// longer is stuck, and the assistant must not wait on it.
constexpr auto LOCK_PATIENCE = std::chrono::seconds(5);
constexpr auto LOCK_RETRY = std::chrono::milliseconds(5);

std::optional<ordered_json> read_document(std::string_view text) {
  // Lone surrogate escapes could only be written back changed.
  if (!is_plain_utf8(text) || json::nests_deeper_than(text)) return std::nullopt;
  // A member given twice refuses the document, since writing it back would
  // keep only one of the two.
  ordered_json root;
  json::ValueBuilder<json::RepeatedKey::Refused> builder(root);
  if (!ordered_json::sax_parse(text, &builder)) return std::nullopt;
  return root;
}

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

std::optional<std::string> append_action(const std::optional<std::string_view>& current, std::string_view kind,
                                         int64_t ts, std::string_view file, std::size_t keep) {
  ordered_json doc = ordered_json::object();
  if (current && !is_blank(*current)) {
    std::optional<ordered_json> read = read_document(*current);
    if (!read || !read->is_object()) return std::nullopt;
    doc = std::move(*read);
  }
  ordered_json& actions = doc["actions"];
  if (actions.is_null()) actions = ordered_json::array();
  if (!actions.is_array()) return std::nullopt;
  for (const ordered_json& a : actions)
    if (!a.is_object()) return std::nullopt;

  ordered_json action = ordered_json::object();
  action["kind"] = std::string(kind);
  action["ts"] = ts;
  action["payload"] = ordered_json::object({{"file", std::string(file)}});
  actions.push_back(std::move(action));
  if (actions.size() > keep) {
    auto& list = actions.get_ref<ordered_json::array_t&>();
    list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - keep));
  }
  return json::dump_indented(doc);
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
  // The file as the guard resolves its targets, and the project as the guard
  // finds it from the data folder, so that its reading matches this entry.
  const std::string file = normalize(raw, base);
  if (!paths::is_absolute(file)) return {};
  const std::string data_dir =
      env.data_dir && !env.data_dir->empty() ? *env.data_dir : paths::join(base, DATA_DIR_NAME);
  const std::string root = paths::resolve(paths::parent(data_dir));
  const std::string stored = file != root && paths::is_within(file, root) ? paths::relative(file, root) : file;

  files::create_directories(data_dir);
  const std::string log = paths::join(data_dir, ACTION_GRAPH_FILE);
  const LogLock lock(log + std::string(LOCK_SUFFIX));
  std::optional<std::string> current;
  if (files::exists(log) || files::is_symlink(log)) {
    files::ReadResult r = files::read_regular_file(log, MAX_LOG_BYTES);
    if (r.status != files::ReadStatus::Ok) return {};
    current = std::move(r.bytes);
  }
  if (const std::optional<std::string> updated = append_action(current, kind, now_ts, stored)) {
    files::write_atomic(log, *updated);
    return {};
  }
  // A log the guard still reads (an entry that is not an object, a member
  // given twice) is left as it is without a word; one it cannot read at all
  // is named, since neither guard nor recorder will use it.
  std::string_view problem;
  if (current && !parse_action_graph(*current, &problem)) return unreadable_log_line(log, problem);
  return {};
}

}  // namespace corvane::bulwark
