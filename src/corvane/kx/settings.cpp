#include "corvane/kx/settings.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "corvane/common/files.hpp"
#include "corvane/common/paths.hpp"

namespace corvane::kx {

namespace {

struct Settings {
  std::string base_dir, data_dir, graph_json, action_log, token_log, capability_index, default_root;
};

std::string own_program_file() {
  std::string buf(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return paths::absolute("kx");
  buf.resize(static_cast<std::size_t>(n));
  return buf;
}

// A variable that is set counts even when empty: an empty path is the
// working directory.
std::string from_env_or(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return paths::resolve(v ? std::string(v) : fallback);
}

Settings compute() {
  Settings s;
  s.base_dir = paths::parent(paths::resolve(own_program_file()));
  s.data_dir = paths::join(s.base_dir, "data");
  s.graph_json = paths::join(s.data_dir, "info_graph.json");
  s.action_log = paths::join(s.data_dir, "action_events.jsonl");
  s.token_log = paths::join(s.data_dir, "token_usage.jsonl");
  s.capability_index = from_env_or("KX_CAPABILITY_INDEX", paths::join(s.data_dir, "functionality_index.md"));
  s.default_root = from_env_or("MESHLORE_PROJECT_ROOT", "");
  return s;
}

const Settings& settings() {
  static const Settings s = compute();
  return s;
}

// Fix the values at start-up, before main runs, so nothing a program does
// later (changing directory, editing its environment) can move them.
[[maybe_unused]] const bool fixed_at_start_up = (settings(), true);

}  // namespace

const std::string& BASE_DIR() { return settings().base_dir; }
const std::string& DATA_DIR() { return settings().data_dir; }
const std::string& GRAPH_JSON() { return settings().graph_json; }
const std::string& ACTION_LOG() { return settings().action_log; }
const std::string& TOKEN_LOG() { return settings().token_log; }
const std::string& CAPABILITY_INDEX() { return settings().capability_index; }
const std::string& DEFAULT_ROOT() { return settings().default_root; }

void ensure_data_dir() { files::create_directories(DATA_DIR()); }

}  // namespace corvane::kx
