// The graph scanner's writers and readers taken by path or in one call, as
// tests and benches use them. The programs hold each output open
// (files::AtomicWriter) until its companions are written too, read project
// files inside their folders, and scan into the database through a pending
// scan that goes in place with the files beside it; these are the short ways
// to the same bytes.
#pragma once

#include <fcntl.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "corvane/common/files.hpp"
#include "corvane/mapsmith/graph_format/graph_stream.hpp"
#include "corvane/mapsmith/scan.hpp"
#include "corvane/mapsmith/sqlite/sqlite_scan.hpp"

namespace meshlore_test {

// What `write` puts into an atomic writer, written to `path` in place of the
// old file; returns what `write` returns.
template <typename Write>
auto write_file(const std::string& path, Write&& write) {
  corvane::files::AtomicWriter file(path);
  if constexpr (std::is_void_v<decltype(write(file))>) {
    write(file);
    file.commit();
  } else {
    auto result = write(file);
    file.commit();
    return result;
  }
}

// A scanned file added to the stream, laid out on the spot.
inline void add_file(corvane::mapsmith::GraphStream& stream, const corvane::mapsmith::ScannedFile& file) {
  corvane::mapsmith::GraphStream::LaidOut laid;
  corvane::mapsmith::GraphStream::lay_out(file, laid);
  stream.add(file, laid);
}

inline void write_graph_document(corvane::mapsmith::GraphStream& stream, const std::string& path,
                                 const std::string& root, std::optional<bool> ast_mode = std::nullopt) {
  write_file(path, [&](corvane::files::AtomicWriter& file) { stream.write_graph_document(file, root, ast_mode); });
}

inline void write_symbol_index(corvane::mapsmith::GraphStream& stream, const std::string& path) {
  write_file(path, [&](corvane::files::AtomicWriter& file) { stream.write_symbol_index(file); });
}

// Returns the index's number of entries.
inline std::size_t write_symbol_index(corvane::mapsmith::WrittenSymbolIndex& index, const std::string& path) {
  return write_file(path, [&](corvane::files::AtomicWriter& file) { return index.write(file); });
}

// A project file read and decoded as a scan reads it; false when it is too
// large or unreadable.
inline bool read_project_file(const std::string& path, std::string& text, int64_t& size) {
  return corvane::mapsmith::read_project_file_at(AT_FDCWD, path.c_str(), text, size);
}

// A whole scan of `root` into the database at `db_path`, put in place at
// once (see PendingSqliteScan::scan).
inline corvane::mapsmith::InfoGraph scan_to_sqlite(const std::string& root, const std::string& db_path,
                                                   corvane::mapsmith::ExistingNodes&& existing_nodes,
                                                   const corvane::mapsmith::BatchHook& after_batch = {},
                                                   corvane::mapsmith::WrittenSymbolIndex* index = nullptr,
                                                   const corvane::mapsmith::OwnFiles* own = nullptr) {
  corvane::mapsmith::PendingSqliteScan pending(db_path);
  corvane::mapsmith::InfoGraph graph = pending.scan(root, std::move(existing_nodes), after_batch, index, own);
  pending.put_in_place();
  return graph;
}

// The same offered a copy of `existing_nodes`, or none.
inline corvane::mapsmith::InfoGraph scan_to_sqlite(const std::string& root, const std::string& db_path,
                                                   const corvane::mapsmith::ExistingNodes* existing_nodes = nullptr,
                                                   const corvane::mapsmith::BatchHook& after_batch = {}) {
  return scan_to_sqlite(root, db_path,
                        existing_nodes ? corvane::mapsmith::ExistingNodes(*existing_nodes)
                                       : corvane::mapsmith::ExistingNodes{},
                        after_batch);
}

}  // namespace meshlore_test
