// The one way a scan's graph reaches its file. The project is scanned file by
// file and each file's nodes and edges go straight into the document being
// put together, so no run holds the whole graph or its text, however large
// the project. The graph scanner's JSON store, the retrieval engine's scan
// and every first scan of a program that needs a graph come through here.
#pragma once

#include <cstddef>
#include <string>

#include "corvane/mapsmith/graph_format/graph_stream.hpp"
#include "corvane/mapsmith/graph_format/records.hpp"
#include "corvane/mapsmith/walk.hpp"

namespace corvane::mapsmith {

// What a streamed scan wrote: its counts and the symbol index's size.
struct StreamedScan {
  InfoGraph graph;  // counts only
  std::size_t index_size = 0;
};

// Where a scan's documents go.
struct GraphFiles {
  std::string graph;         // the graph document
  std::string symbol_index = {};  // the symbol index beside it; "" writes none
};

// Scans the project at `root` and writes its graph document, and its symbol
// index when one is named, each through a temporary file that takes the old
// file's place (the two together), so an interrupted or failed run leaves
// the old files as they were. `prior` offers a previous graph's file nodes
// for reuse when their content is unchanged; the files of `own` are not
// scanned. With `walked`, the files of that walk of `root` (with `own`) are
// scanned instead of walking again. Returns the graph's counts and the
// index's size.
StreamedScan scan_to_json(const std::string& root, const GraphFiles& out, const ExistingNodes* prior = nullptr,
                         const OwnFiles* own = nullptr, ProjectFiles* walked = nullptr);

}  // namespace corvane::mapsmith
