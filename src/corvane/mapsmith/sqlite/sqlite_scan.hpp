// The batched scan: the graph of a large project written straight into the
// graph database, a batch of nodes at a time, so memory does not grow with
// the project.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/common/spool.hpp"
#include "corvane/mapsmith/graph_format/records.hpp"
#include "corvane/mapsmith/sqlite/sqlite_edges.hpp"
#include "corvane/mapsmith/sqlite/sqlite_store.hpp"
#include "corvane/mapsmith/graph_format/symbol_index.hpp"
#include "corvane/mapsmith/walk.hpp"

namespace corvane::mapsmith {

// Pending node count at or above which a batch is written.
inline constexpr std::size_t BATCH = 500;

// Called after each batch is written, with the number of nodes it held.
using BatchHook = std::function<void(std::size_t nodes)>;

// The symbol index of the rows a scan writes, made as they are written, so
// that a large database need not be read back for it. It is the index of the
// database's symbol rows in the order SQLite returns them (by row id) once
// matched against the rows the table holds at the end of the scan: a row
// written with the id of an earlier one replaces it, and the earlier entry
// goes.
class WrittenSymbolIndex {
 public:
  // The text waits in a scratch file in `dir`.
  explicit WrittenSymbolIndex(const std::string& dir);
  ~WrittenSymbolIndex();
  WrittenSymbolIndex(const WrittenSymbolIndex&) = delete;
  WrittenSymbolIndex& operator=(const WrittenSymbolIndex&) = delete;

  // The symbol row just inserted as `rowid`, its entry laid out as a later
  // member of the index (separator first; see append_index_entry).
  void add(int64_t rowid, std::string_view entry_text);
  // Drops the entries whose rows are gone. False, and of no further use,
  // when the table's symbol rows are not all rows written here.
  bool match_rows(SqliteConnection& conn);
  bool matched() const { return matched_; }
  // Writes the index into `file` (after match_rows), left for the caller to
  // commit; returns its number of entries.
  std::size_t write(files::AtomicWriter& file);

 private:
  void noted(int64_t rowid, uint64_t length);

  files::Spool text_;  // the entries, each with the separator before it
  struct Entry {
    uint32_t rowid;
    uint32_t length;  // of its text
  };
  std::vector<Entry> entries_;
  std::vector<bool> kept_;
  std::size_t kept_count_ = 0;
  bool fits_ = true;  // every row id and text length fitted an Entry
  bool matched_ = false;
};

// A scan written into the graph database but not yet its graph: the rows
// wait in the run's transaction (in a database that exists) or in a hidden
// database (a first scan). Until put_in_place() nobody sees them, and an
// interrupt or a drop leaves the previous graph as it was, so the files that
// belong with the graph can be made first and go in place with it.
class PendingSqliteScan {
 public:
  // Opens the database at `db_path` (its folder must exist), or a hidden one
  // beside it when there is none, and starts the run's transaction.
  explicit PendingSqliteScan(std::string db_path);
  ~PendingSqliteScan();
  PendingSqliteScan(const PendingSqliteScan&) = delete;
  PendingSqliteScan& operator=(const PendingSqliteScan&) = delete;

  // Writes the scan of `root` into the transaction, once, reusing the file
  // nodes of `existing_nodes` whose content hash is unchanged. Batches are
  // written every BATCH nodes so pending rows stay few. The previous nodes
  // are taken over and dropped as soon as every file is scanned, before the
  // transaction commits, so that a previous graph held open for their
  // contents (see sqlite_get_existing_nodes) no longer keeps the commit's
  // checkpoint from folding the new rows into the database. With `index`,
  // the symbol index of the written rows is made on the way and matched
  // against the table before the commit. The files of `own` are not
  // scanned; with `walked`, the files of that walk of `root` are.
  // Returns the stub of the graph: its counts, with `node_count` counting
  // file nodes only (so it equals `file_count`) and no nodes or edges.
  InfoGraph scan(const std::string& root, ExistingNodes&& existing_nodes, const BatchHook& after_batch = {},
                 WrittenSymbolIndex* index = nullptr, const OwnFiles* own = nullptr, ProjectFiles* walked = nullptr);
  // The scan's symbol rows, in the order the database will return them once
  // the scan is in place. Only before prepare().
  void for_each_symbol_row(const std::function<void(const SymbolEntry&)>& fn);
  // Does out of sight whatever need not wait for put_in_place(): a hidden
  // database is committed and written to disk.
  void prepare();
  // Makes the scan the graph: the transaction commits, or the hidden
  // database takes the database's name (never over a database that appeared
  // there meanwhile: the run fails instead). Meant to run under an interrupt hold
  // together with what goes in place beside it.
  void put_in_place();

 private:
  InfoGraph scan_into(const std::string& root, const ExistingNodes* existing_nodes, const BatchHook& after_batch,
                      const std::function<void()>& scanned, WrittenSymbolIndex* index, const OwnFiles* own,
                      ProjectFiles* walked);

  // Ends the transaction with `sql` (COMMIT): the scratch database of the
  // edges is let go with it.
  void end_transaction(const char* sql);

  std::string db_path_;
  std::optional<StagedDatabase> staged_;
  // Attached to the connection while the transaction lasts, so declared
  // before it and removed after it is closed.
  std::unique_ptr<EdgeWriterThread> edges_;
  std::optional<SqliteConnection> conn_;
  bool attached_ = false;  // the edges' scratch database, to conn_
  bool in_transaction_ = false;
  bool prepared_ = false;
};

}  // namespace corvane::mapsmith
