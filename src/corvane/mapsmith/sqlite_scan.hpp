// The batched scan: the graph of a large project written straight into the
// graph database, a batch of nodes at a time, so memory does not grow with
// the project.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "corvane/mapsmith/records.hpp"

namespace corvane::mapsmith {

// Pending node count at or above which a batch is written.
inline constexpr std::size_t BATCH = 500;

// Called after each batch is written, with the number of nodes it held.
using BatchHook = std::function<void(std::size_t nodes)>;

// Scans `root` into the database at `db_path` (its folder must exist),
// reusing the file nodes of `existing_nodes` whose content hash is unchanged.
// The whole run is one transaction: the old rows are replaced only when the
// scan completes, and a scan that fails leaves the previous graph as it was.
// A new database is built under a hidden name beside `db_path` and takes
// that name only when whole; it is never put over a database that appeared
// there meanwhile (the scan fails instead).
// Batches are still written every BATCH nodes so pending rows stay few.
// Returns the stub of the graph: its counts, with `node_count` counting file
// nodes only (so it equals `file_count`) and no nodes or edges.
InfoGraph scan_to_sqlite(const std::string& root, const std::string& db_path,
                         const ExistingNodes* existing_nodes = nullptr, const BatchHook& after_batch = {});
// The same, taking the previous nodes over: they are dropped as soon as every
// file is scanned, before the transaction commits, so that a previous graph
// held open for their contents (see _sqlite_get_existing_nodes) no longer
// keeps the commit's checkpoint from folding the new rows into the database.
InfoGraph scan_to_sqlite(const std::string& root, const std::string& db_path, ExistingNodes&& existing_nodes,
                         const BatchHook& after_batch = {});

}  // namespace corvane::mapsmith
