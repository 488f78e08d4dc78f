// The mapsmith command line: choose the store, reuse the previous graph's
// file nodes, scan, write the graph and the symbol index, and report.
#pragma once

#include <cstdint>

namespace corvane::mapsmith {

// Walked-file count at or above which the command uses the SQLite store.
inline constexpr int64_t SQLITE_THRESHOLD = 30000;

int main(int argc, char** argv);

}  // namespace corvane::mapsmith
