// Where the retrieval engine keeps its runtime files, and the two settings it
// takes from the environment. Everything here is fixed once when the program
// starts; later changes of the environment or the working directory do not
// move any of these paths.
#pragma once

#include <string>

namespace corvane::kx {

// Folder of the running program's own file, links resolved.
const std::string& BASE_DIR();
// The package data folder: "data" beside the program.
const std::string& DATA_DIR();
// The stored information graph.
const std::string& GRAPH_JSON();
// The action-event log.
const std::string& ACTION_LOG();
// The token-usage log, written by the assistant's tooling.
const std::string& TOKEN_LOG();
// KX_CAPABILITY_INDEX when set (even empty), else functionality_index.md in
// the data folder; absolute, links resolved.
const std::string& CAPABILITY_INDEX();
// MESHLORE_PROJECT_ROOT when set (even empty), else the working directory;
// absolute, links resolved.
const std::string& DEFAULT_ROOT();

// Creates the data folder and any missing folder above it.
void ensure_data_dir();

}  // namespace corvane::kx
