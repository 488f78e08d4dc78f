// How much attention the assistant has recently paid to each file, from its
// action graph (chat_action_graph.json in the project data folder), and which
// of a call's targets that attention puts at risk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/bulwark/action_graph.hpp"

namespace corvane::bulwark {

inline constexpr std::string_view DATA_DIR_NAME = ".meshlore";
// A file is at risk from this score on: one edit registered an hour ago, or
// two reads just now.
inline constexpr double AT_RISK_SCORE = 4.0;
inline constexpr std::size_t TOP_COUNT = 4;
inline constexpr double HALF_LIFE_SECONDS = 3600.0;

struct AttentionRecord {
  double score = 0.0;
  int64_t reads = 0;
  int64_t edits = 0;
  int64_t last_ts = 0;
};

// The attention of one file as the log spells it.
struct FileAttention {
  std::string file;
  AttentionRecord record;
};

struct AtRiskEntry {
  std::string path;  // the target as the call wrote it
  double score = 0.0;
  int64_t reads = 0;
  int64_t edits = 0;
  int64_t last_ts = 0;
};

// Weight of an action kind; 0 for kinds that do not count.
int kind_weight(std::string_view kind);

// Attention per file, in order of first appearance; each action's weight
// halves with every hour of age before `now_ts`.
std::vector<FileAttention> score_attention(const std::vector<ChatAction>& actions, int64_t now_ts);

// Relative targets name files below `base`, the folder the assistant works in
// ("." is the working directory of this process).

// The folder holding the action graph: `kx_data_dir` as written when given and
// not empty, else the nearest ".meshlore" holding the action graph above each
// target within the path limit in turn, then above `base`.
std::optional<std::string> find_data_dir(const std::vector<std::string>& targets,
                                         const std::optional<std::string>& kx_data_dir, std::string_view base = ".");

// A target as an absolute path with links followed as far as they exist and a
// leading "~" expanded; the text unchanged when that fails.
std::string normalize(std::string_view raw, std::string_view base = ".");

// Whether `target` can name a file at all: its absolute path (against
// `base`, "~" expanded) fits the system's limit on a path. A longer one is no
// target.
bool within_path_limit(std::string_view target, std::string_view base = ".");

// The first `limit` targets whose files reach AT_RISK_SCORE, highest score
// first (ties keep target order). Files recorded under several spellings are
// judged on their summed attention; a target that is an existing folder
// covers every file recorded below it, in log order, each shown as the target
// joined with its relative path. Targets beyond the path limit are left out.
std::vector<AtRiskEntry> select_at_risk(const std::vector<std::string>& targets,
                                        const std::vector<FileAttention>& table, const std::string& project_root,
                                        std::string_view base = ".", std::size_t limit = TOP_COUNT);

}  // namespace corvane::bulwark
