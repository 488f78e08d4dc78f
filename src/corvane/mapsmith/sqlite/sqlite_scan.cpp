#include "corvane/mapsmith/sqlite/sqlite_scan.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <vector>

#include "corvane/common/files.hpp"
#include "corvane/common/json/json.hpp"
#include "corvane/mapsmith/graph_format/graph_layout.hpp"
#include "corvane/mapsmith/scan.hpp"
#include "corvane/mapsmith/sqlite/sqlite_store.hpp"
#include "corvane/mapsmith/graph_format/symbol_index.hpp"

namespace corvane::mapsmith {

WrittenSymbolIndex::WrittenSymbolIndex(const std::string& dir) : text_(dir) {}

WrittenSymbolIndex::~WrittenSymbolIndex() = default;

void WrittenSymbolIndex::add(int64_t rowid, std::string_view entry_text) {
  text_.append(entry_text);
  noted(rowid, entry_text.size());
}

void WrittenSymbolIndex::noted(int64_t rowid, uint64_t length) {
  fits_ = fits_ && rowid >= 0 && rowid <= UINT32_MAX && length <= UINT32_MAX;
  entries_.push_back({static_cast<uint32_t>(rowid), static_cast<uint32_t>(length)});
}

bool WrittenSymbolIndex::match_rows(SqliteConnection& conn) {
  // The symbol rows by row id, from the kind index alone.
  sqlite3_stmt* st = conn.statement("SELECT rowid FROM nodes WHERE kind='symbol' ORDER BY rowid");
  kept_.assign(entries_.size(), false);
  kept_count_ = 0;
  std::size_t at = 0;
  bool ours = fits_;
  int rc = SQLITE_DONE;
  while (ours && (rc = sqlite3_step(st)) == SQLITE_ROW) {
    const int64_t rowid = sqlite3_column_int64(st, 0);
    while (at < entries_.size() && entries_[at].rowid < rowid) ++at;
    ours = at < entries_.size() && entries_[at].rowid == rowid;
    if (ours) {
      kept_[at++] = true;
      ++kept_count_;
    }
  }
  sqlite3_reset(st);
  if (ours && rc != SQLITE_DONE) conn.fail("cannot read graph database");
  matched_ = ours;
  return matched_;
}

std::size_t WrittenSymbolIndex::write(files::AtomicWriter& file) {
  if (!matched_) throw std::runtime_error("symbol index not matched against the graph database");
  SymbolIndexWriter w(file);
  // Runs of kept entries are copied whole; the first one written loses its
  // separator.
  w.splice(kept_count_, [&](files::AtomicWriter& into) {
    const std::size_t separator = entry_separator().size();
    bool first = true;
    uint64_t offset = 0, run_start = 0, run_end = 0;
    const auto end_run = [&] {
      if (run_end > run_start) text_.copy_to(into, run_start, run_end - run_start);
      run_start = run_end = 0;
    };
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const uint64_t end = offset + entries_[i].length;
      if (!kept_[i]) {
        end_run();
      } else if (run_end == offset && run_end != 0) {
        run_end = end;
      } else {
        end_run();
        run_start = first ? offset + separator : offset;
        run_end = end;
        first = false;
      }
      offset = end;
    }
    end_run();
  });
  return w.finish();
}

namespace {

// The edges' scratch database as the graph's connection names it.
constexpr const char* EDGE_SCRATCH = "edge_scratch";
constexpr const char* ATTACH_EDGE_SCRATCH = "ATTACH DATABASE ? AS edge_scratch";
constexpr const char* DETACH_EDGE_SCRATCH = "DETACH DATABASE edge_scratch";

void put_meta(SqliteConnection& conn, const char* sql, const std::string& value) {
  sqlite3_stmt* st = conn.statement(sql);
  bind_text(conn, st, 1, value);
  step_done(conn, st);
}

// What the database takes of a scanned file beyond its values, made on the
// thread that scanned it: each row's keyword list as JSON, each symbol's
// index entry, and the file's edges.
struct LaidRows {
  std::string keywords;  // the rows' lists one after another
  std::vector<std::size_t> keyword_ends;
  std::string entries;  // the symbols' entries, each as a later member
  std::vector<std::size_t> entry_ends;
  std::vector<EdgeRecord> edges;  // the relations, then one "contains" per symbol
  FileSymbolText file_text;       // scratch: what the file's entries share

  void lay_out(ScannedFile& f, bool with_index) {
    keywords.clear();
    keyword_ends.clear();
    entries.clear();
    entry_ends.clear();
    const auto add_keywords = [&](const std::vector<std::string>& list) {
      json::JsonWriter(keywords, 0).value(list);
      keyword_ends.push_back(keywords.size());
    };
    add_keywords(f.file.keywords);
    for (const SymbolRecord& sym : f.symbols) add_keywords(sym.keywords);
    if (with_index && !f.symbols.empty()) {
      file_text.lay_out(f.id, f.ext);
      for (const SymbolRecord& sym : f.symbols) {
        append_index_entry(entries, sym, file_text, false);
        entry_ends.push_back(entries.size());
      }
    }
    edges.clear();
    edges.reserve(f.relations.size() + f.symbols.size());
    std::move(f.relations.begin(), f.relations.end(), std::back_inserter(edges));
    for (const SymbolRecord& sym : f.symbols) edges.push_back({f.id, sym.id, "contains"});
  }
};

// A scanned file's rows: its file node's, then one per symbol record, as
// the nodes it stands for (ScannedFile::append_to) would be written; with
// `index`, each symbol row's entry too.
void insert_rows(NodeRowWriter& rows, const ScannedFile& f, const LaidRows& laid, SqliteConnection& conn,
                 WrittenSymbolIndex* index) {
  std::size_t keywords_at = 0;
  const auto keywords = [&](std::size_t row) {
    const std::string_view text =
        std::string_view(laid.keywords).substr(keywords_at, laid.keyword_ends[row] - keywords_at);
    keywords_at = laid.keyword_ends[row];
    return text;
  };
  rows.insert(node_row(f.file), keywords(0));
  std::size_t entry_at = 0;
  for (std::size_t k = 0; k < f.symbols.size(); ++k) {
    const SymbolRecord& sym = f.symbols[k];
    NodeRow row{.id = sym.id,
                .kind = "symbol",
                .path = f.id,
                .ext = f.ext,
                .size = sym.line_end - sym.line_start + 1,
                .keywords = &sym.keywords};
#define MESHLORE_NODE_EACH_X(name, type) row.name = node_schema::view_of(sym.name);
    MESHLORE_NODE_SYMBOL_FIELDS
#undef MESHLORE_NODE_EACH_X
    rows.insert(row, keywords(k + 1));
    if (index) {
      index->add(sqlite3_last_insert_rowid(conn.handle()),
                 std::string_view(laid.entries).substr(entry_at, laid.entry_ends[k] - entry_at));
      entry_at = laid.entry_ends[k];
    }
  }
}

}  // namespace

PendingSqliteScan::PendingSqliteScan(std::string db_path) : db_path_(std::move(db_path)) {
  // A first scan builds its database out of sight: no reader can see it
  // half made, and with no journal on disk its pages are written once.
  if (is_new_database(db_path_)) staged_.emplace(db_path_);
  conn_.emplace(staged_ ? staged_->open() : sqlite_init(db_path_));
  stop_statements_on_request(*conn_);
  // The run is one transaction: with the default small page cache its pages
  // spill to the journal early and are read back and written again as the
  // tables grow. A bounded larger cache writes most pages once.
  conn_->exec("PRAGMA cache_size=-65536");
  conn_->exec("BEGIN IMMEDIATE");
  in_transaction_ = true;
  // With threads to spare, the edges are written beside the scan (see
  // EdgeWriterThread). Where its scratch database or its thread cannot be
  // had, the scan's writer writes them itself.
  if (parallel::thread_count() > 1) {
    try {
      edges_ = std::make_unique<EdgeWriterThread>(db_path_);
    } catch (const std::exception&) {
    }
  }
}

void PendingSqliteScan::end_transaction(const char* sql) {
  conn_->exec(sql);
  in_transaction_ = false;
  if (attached_) conn_->exec(DETACH_EDGE_SCRATCH);
  attached_ = false;
  edges_.reset();
}

PendingSqliteScan::~PendingSqliteScan() {
  // Not put in place: the previous graph stays as it was. Closing the
  // connection then removes the journal files the transaction made.
  if (in_transaction_) {
    stop_statements_on_request(*conn_, false);
    sqlite3_exec(conn_->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

InfoGraph PendingSqliteScan::scan_into(const std::string& root, const ExistingNodes* existing_nodes,
                                       const BatchHook& after_batch, const std::function<void()>& scanned,
                                       WrittenSymbolIndex* index, const OwnFiles* own, ProjectFiles* walked) {
  SqliteConnection& conn = *conn_;
  conn.exec("DELETE FROM nodes");
  conn.exec("DELETE FROM edges");
  sqlite_drop_indexes(conn);

  InfoGraph s;
  s.root = root;
  s.db_path = db_path_;
  // A file's node rows go in as soon as it is scanned, straight from its
  // values; its edges wait for the batch, which drops repeated edges.
  NodeRowWriter rows(conn);
  std::size_t pending_nodes = 0;
  std::vector<EdgeRecord> pending_edges;

  const auto flush = [&] {
    if (edges_) {
      edges_->put(std::move(pending_edges));
    } else {
      const std::vector<EdgeRecord> deduped = dedupe_edges(std::move(pending_edges));
      sqlite_insert_edges(conn, deduped);
      s.edge_count += static_cast<int64_t>(deduped.size());
    }
    const std::size_t written = pending_nodes;
    pending_nodes = 0;
    pending_edges.clear();
    if (staged_) staged_->write_behind();
    if (after_batch) after_batch(written);
  };

  // Everything but the database's own work is done on the threads that scan.
  scan_each_file<LaidRows>(
      root, existing_nodes, [&](ScannedFile& file, LaidRows& laid) { laid.lay_out(file, index != nullptr); },
      [&](ScannedFile& file, LaidRows& laid) {
        insert_rows(rows, file, laid, conn, index);
        std::move(laid.edges.begin(), laid.edges.end(), std::back_inserter(pending_edges));
        pending_nodes += 1 + file.symbols.size();
        s.symbol_count += static_cast<int64_t>(file.symbols.size());
        ++s.node_count;
        ++s.file_count;
        if (pending_nodes >= BATCH) flush();
      },
      own, walked);
  if (pending_nodes != 0 || !pending_edges.empty()) flush();
  if (edges_) edges_->end_of_batches();
  if (scanned) scanned();
  // The tables are written: the disk can take them while the indexes are built.
  if (staged_) staged_->write_behind();
  if (edges_) {
    // The node indexes are built while the edge writer builds its last
    // index. Each step's pages are handed to the disk as it ends, so that
    // little is left for the sync.
    sqlite_create_indexes(conn, "nodes");
    if (staged_) staged_->write_behind();
    s.edge_count = edges_->finish();
    // Attached only now: the run's transaction would otherwise have held
    // the scratch database locked against the edge writer. It stays
    // attached until the transaction ends.
    const std::string scratch = sqlite_file_name(edges_->path());
    sqlite3_stmt* st = conn.statement(ATTACH_EDGE_SCRATCH);
    bind_text(conn, st, 1, scratch);
    step_done(conn, st);
    attached_ = true;
    take_over_edges(conn, EDGE_SCRATCH);
    if (staged_) staged_->write_behind();
  } else {
    sqlite_create_indexes(conn);
  }

  put_meta(conn, "INSERT OR REPLACE INTO meta VALUES ('root', ?)", root);
  put_meta(conn, "INSERT OR REPLACE INTO meta VALUES ('file_count', ?)", std::to_string(s.file_count));
  put_meta(conn, "INSERT OR REPLACE INTO meta VALUES ('symbol_count', ?)", std::to_string(s.symbol_count));
  put_meta(conn, "INSERT OR REPLACE INTO meta VALUES ('edge_count', ?)", std::to_string(s.edge_count));
  if (index) index->match_rows(conn);
  return s;
}

InfoGraph PendingSqliteScan::scan(const std::string& root, ExistingNodes&& existing_nodes,
                                  const BatchHook& after_batch, WrittenSymbolIndex* index, const OwnFiles* own,
                                  ProjectFiles* walked) {
  ExistingNodes existing = std::move(existing_nodes);
  return scan_into(root, &existing, after_batch, [&] { ExistingNodes().swap(existing); }, index, own, walked);
}

void PendingSqliteScan::for_each_symbol_row(const std::function<void(const SymbolEntry&)>& fn) {
  if (prepared_) throw std::logic_error("symbol rows read after the scan was prepared");
  mapsmith::for_each_symbol_row(*conn_, fn);
}

void PendingSqliteScan::prepare() {
  prepared_ = true;
  if (!staged_) return;
  end_transaction("COMMIT");
  staged_->seal(std::move(*conn_));
  conn_.reset();
}

void PendingSqliteScan::put_in_place() {
  if (!prepared_) prepare();
  if (staged_) {
    staged_->place();
    return;
  }
  end_transaction("COMMIT");
}

}  // namespace corvane::mapsmith
