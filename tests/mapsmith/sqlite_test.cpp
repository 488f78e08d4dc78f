// The graph database, the batched scan into it and the command's SQLite mode.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "corvane/common/json/json.hpp"
#include "corvane/mapsmith/scan.hpp"
#include "corvane/mapsmith/sqlite/sqlite_scan.hpp"
#include "corvane/mapsmith/sqlite/sqlite_store.hpp"
#include "corvane/mapsmith/graph_format/symbol_index.hpp"
#include "support/child.hpp"
#include "corvane/mapsmith/graph_format/graph_layout.hpp"
#include "support/fixture.hpp"
#include "support/graph_files.hpp"
#include "support/sqlite_rows.hpp"
#include "support/mapsmith_records.hpp"

using namespace corvane::mapsmith;
using meshlore_test::read_file;
using meshlore_test::run;
using meshlore_test::TempDir;
using meshlore_test::Row;
using meshlore_test::query;
using meshlore_test::one;
using meshlore_test::scan_to_sqlite;
using meshlore_test::exec;

namespace {

Node file_node(const std::string& id, std::vector<std::string> keywords = {}) {
  return Node{.id = id, .kind = "file", .path = id, .ext = ".md", .size = 12, .keywords = std::move(keywords),
              .content = "text of " + id, .summary = "about " + id, .file_hash = "0badf00d"};
}

// Empty files made with plain system calls: tens of thousands in well under a second.
void make_empty_files(const std::string& dir, int count, const std::string& prefix = "f") {
  ::mkdir(dir.c_str(), 0755);
  for (int i = 0; i < count; ++i) {
    const std::string p = dir + "/" + prefix + std::to_string(i) + ".md";
    const int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << p;
    ::close(fd);
  }
}

// Node rows of the database by id, every column, for comparing whole graphs.
std::map<std::string, Row> node_rows(const std::string& db) {
  std::map<std::string, Row> out;
  for (auto& r : query(db, "SELECT * FROM nodes")) out[r[0]] = r;
  return out;
}

std::string mapsmith() { return meshlore_test::bin("mapsmith"); }

}  // namespace

TEST(GraphDatabase, RowsHoldOnlyTheFieldsOfTheNodeKind) {
  TempDir t;
  const std::string db = t / "info_graph.db";
  {
    SqliteConnection conn = sqlite_init(db);
    // Fields of the other kind set on purpose: the row must not carry them.
    Node f = file_node("a.md", {"gr\xC3\xB6\xC3\x9F" "e"});
    f.content = std::string("nul\0inside", 10);
    f.symbol_type = "utility";
    f.line_start = 7;
    f.exported = true;
    Node s{.id = "a.py::go", .kind = "symbol", .path = "a.py", .ext = ".py", .size = 3, .content = "leak",
           .summary = "leak", .file_hash = "leak", .symbol_type = "utility", .name = "go", .line_start = 4,
           .line_end = 6, .body_hash = "12345678", .confidence = "high", .exported = true};
    meshlore_test::insert_node(conn, f);
    meshlore_test::insert_node(conn, s);
  }
  const auto rows = query(db, "SELECT * FROM nodes ORDER BY id");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (Row{"text:a.md", "text:file", "text:a.md", "text:.md", "int:12", "text:[\"gr\\u00f6\\u00dfe\"]",
                          std::string("text:nul\0inside", 15), "text:about a.md", "text:0badf00d", "text:", "text:",
                          "int:0", "int:0", "text:", "text:", "int:0"}));
  EXPECT_EQ(rows[1], (Row{"text:a.py::go", "text:symbol", "text:a.py", "text:.py", "int:3", "text:[]", "text:",
                          "text:", "text:", "text:utility", "text:go", "int:4", "int:6", "text:12345678", "text:high",
                          "int:1"}));
  EXPECT_EQ(one(db, "PRAGMA journal_mode"), "text:wal");

  // The read-back gives the letters back, and the text with its U+0000 whole.
  const ExistingNodes back = sqlite_get_existing_nodes(db);
  ASSERT_EQ(back.size(), 1u);
  const PriorNode& p = back.at("a.md");
  EXPECT_EQ(p.keywords, std::vector<std::string>{"gr\xC3\xB6\xC3\x9F" "e"});
  EXPECT_EQ(p.content, std::string("nul\0inside", 10));
  EXPECT_EQ(p.size, 12);
  EXPECT_EQ(p.file_hash, "0badf00d");
}

// A row written from views (no node made) is the row of the same node; a
// value left unset is empty text, never NULL.
TEST(GraphDatabase, RowsFromViewsMatchRowsFromNodes) {
  TempDir t;
  const std::string db = t / "info_graph.db";
  const Node sym{.id = "a.py::go", .kind = "symbol", .path = "a.py", .ext = ".py", .size = 3,
                 .keywords = {"go", "run"}, .symbol_type = "utility", .name = "go", .line_start = 4,
                 .line_end = 6, .body_hash = "12345678", .confidence = "high", .exported = true};
  {
    SqliteConnection conn = sqlite_init(db);
    NodeRowWriter rows(conn);
    rows.insert(node_row(file_node("a.md", {"kept"})));
    rows.insert(NodeRow{.id = "bare"});
    meshlore_test::insert_node(conn, sym);
    NodeRow viewed = node_row(sym);
    viewed.id = "b.py::go";
    rows.insert(viewed);
  }
  const auto rows = query(db, "SELECT * FROM nodes ORDER BY rowid");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[1], (Row{"text:bare", "text:", "text:", "text:", "int:0", "text:[]", "text:", "text:", "text:",
                          "text:", "text:", "int:0", "int:0", "text:", "text:", "int:0"}));
  Row same = rows[3];
  same[0] = "text:a.py::go";
  EXPECT_EQ(same, rows[2]);
  EXPECT_EQ(rows[0][5], "text:[\"kept\"]");
}

TEST(GraphDatabase, ReplacesNodesKeepsEdgeRepeatsAndKeepsRowsOnReopen) {
  TempDir t;
  const std::string db = t / "info_graph.db";
  {
    SqliteConnection conn = sqlite_init(db);
    meshlore_test::insert_node(conn, file_node("a.md", {"old"}));
    Node again = file_node("a.md");
    again.summary = "";
    meshlore_test::insert_node(conn, again);
    const EdgeRecord e{"a.md", "b.md", "references"};
    sqlite_insert_edges(conn, {e, e});
    sqlite_insert_edges(conn, {});
  }
  sqlite_init(db);  // opening again creates nothing over the rows
  EXPECT_EQ(query(db, "SELECT keywords, summary FROM nodes"), (std::vector<Row>{{"text:[]", "text:"}}));
  EXPECT_EQ(one(db, "SELECT count(*) FROM edges WHERE src='a.md' AND dst='b.md' AND rel='references'"), "int:2");
  EXPECT_EQ(one(db, "PRAGMA page_size"), "int:65536");
  EXPECT_EQ(one(db, "PRAGMA journal_mode"), "text:wal");

  // A database made elsewhere with other pages keeps them, and its rows.
  const std::string small = t / "small.db";
  exec(small, "PRAGMA page_size=4096; CREATE TABLE keep (x); INSERT INTO keep VALUES (1);");
  {
    SqliteConnection conn = sqlite_init(small);
    meshlore_test::insert_node(conn, file_node("a.md"));
  }
  EXPECT_EQ(one(small, "PRAGMA page_size"), "int:4096");
  EXPECT_EQ(one(small, "SELECT count(*) FROM keep"), "int:1");
  EXPECT_EQ(one(small, "SELECT id FROM nodes"), "text:a.md");
}

TEST(GraphDatabase, ReadBackIsEmptyOrWholeNeverPartial) {
  TempDir t;
  // No file: nothing is created.
  EXPECT_TRUE(sqlite_get_existing_nodes(t / "missing.db").empty());
  EXPECT_FALSE(std::filesystem::exists(t / "missing.db"));

  const std::string db = t / "info_graph.db";
  {
    SqliteConnection conn = sqlite_init(db);
    meshlore_test::insert_node(conn, Node{.id = "a.py::go", .kind = "symbol", .path = "a.py", .ext = ".py"});
  }
  EXPECT_TRUE(sqlite_get_existing_nodes(db).empty());  // symbol rows only

  exec(db, "INSERT INTO nodes (id, kind, path, ext, size) VALUES ('n.md', 'file', 'n.md', '.md', 1)");
  const ExistingNodes nulls = sqlite_get_existing_nodes(db);
  ASSERT_EQ(nulls.size(), 1u);
  const PriorNode& n = nulls.at("n.md");
  EXPECT_EQ(n.content, "");
  EXPECT_EQ(n.summary, "");
  EXPECT_EQ(n.file_hash, "");
  EXPECT_EQ(n.keywords, std::vector<std::string>{});

  // One damaged row voids the whole read-back.
  const std::string damaged[] = {
      "INSERT INTO nodes (id, kind, keywords) VALUES ('bad.md', 'file', '[\"unclosed')",
      "INSERT INTO nodes (id, kind, summary) VALUES ('bad.md', 'file', CAST(x'c328' AS TEXT))",
  };
  for (const auto& sql : damaged) {
    exec(db, sql);
    EXPECT_TRUE(sqlite_get_existing_nodes(db).empty()) << sql;
    exec(db, "DELETE FROM nodes WHERE id='bad.md'");
    EXPECT_EQ(sqlite_get_existing_nodes(db).size(), 1u);
  }

  // Not a database, and a database without the table.
  t.write("junk.db", "this is not a database file, just text long enough to be read as a header");
  EXPECT_TRUE(sqlite_get_existing_nodes(t / "junk.db").empty());
  exec(t / "other.db", "CREATE TABLE x (y)");
  EXPECT_TRUE(sqlite_get_existing_nodes(t / "other.db").empty());
}

TEST(BatchedScan, EmptyProjectEmptiesTheTablesAndWritesTextMeta) {
  TempDir t;
  t.mkdir("p");
  const std::string db = t / "info_graph.db";
  {
    SqliteConnection conn = sqlite_init(db);
    meshlore_test::insert_node(conn, file_node("stale.md"));
    sqlite_insert_edges(conn, {{"stale.md", "x", "references"}});
  }
  int batches = 0;
  const InfoGraph s = scan_to_sqlite(t / "p", db, nullptr, [&](std::size_t) { ++batches; });
  EXPECT_EQ(batches, 0);
  EXPECT_EQ(s.root, t / "p");
  EXPECT_EQ(s.db_path, db);
  EXPECT_EQ(s.node_count + s.file_count + s.symbol_count + s.edge_count, 0);
  EXPECT_EQ(one(db, "SELECT count(*) FROM nodes"), "int:0");
  EXPECT_EQ(one(db, "SELECT count(*) FROM edges"), "int:0");
  EXPECT_EQ(query(db, "SELECT key, value FROM meta ORDER BY key"),
            (std::vector<Row>{{"text:edge_count", "text:0"},
                              {"text:file_count", "text:0"},
                              {"text:root", "text:" + (t / "p")},
                              {"text:symbol_count", "text:0"}}));
  EXPECT_EQ(graph_to_json(s), "{\n  \"root\": \"" + (t / "p") + "\",\n  \"backend\": \"sqlite\",\n"
                             "  \"db_path\": \"" + db +
                                 "\",\n  \"node_count\": 0,\n  \"edge_count\": 0,\n  \"file_count\": 0,\n"
                                 "  \"symbol_count\": 0,\n  \"nodes\": [],\n  \"edges\": []\n}");
}

TEST(BatchedScan, WritesBatchesOfFiveHundredNodes) {
  TempDir t;
  t.mkdir("p");
  for (int d = 0; d < 3; ++d) make_empty_files(t / ("p/d" + std::to_string(d)), d < 2 ? 500 : 201);
  t.write("p/big.md", std::string(300001, 'x'));  // over the size limit: not counted
  std::vector<std::size_t> batches;
  const InfoGraph s =
      scan_to_sqlite(t / "p", t / "g.db", nullptr, [&](std::size_t n) { batches.push_back(n); });
  EXPECT_EQ(batches, (std::vector<std::size_t>{500, 500, 201}));
  EXPECT_EQ(s.file_count, 1201);
  EXPECT_EQ(s.node_count, s.file_count);
  EXPECT_EQ(one(t / "g.db", "SELECT count(*) FROM nodes WHERE kind='file'"), "int:1201");
  EXPECT_EQ(one(t / "g.db", "SELECT value FROM meta WHERE key='file_count'"), "text:1201");
}

TEST(BatchedScan, BatchBoundaryNeverSplitsAFile) {
  TempDir t;
  make_empty_files(t.mkdir("p"), 499);  // the root's own files are walked before its folders
  std::string py;
  for (int i = 0; i < 10; ++i)
    py += "def handler_" + std::to_string(i) + "():\n    return " + std::to_string(i) + "\n\n";
  t.write("p/b/many.py", py);
  ASSERT_EQ(scan(t / "p/b").symbol_count, 10);
  std::vector<std::size_t> batches;
  const InfoGraph s = scan_to_sqlite(t / "p", t / "g.db", nullptr, [&](std::size_t n) { batches.push_back(n); });
  EXPECT_EQ(batches, std::vector<std::size_t>{510});
  EXPECT_EQ(s.symbol_count, 10);
  EXPECT_EQ(s.node_count, 500);
  EXPECT_EQ(one(t / "g.db", "SELECT count(*) FROM edges WHERE rel='contains'"), "int:10");
}

// The batched scan and the in-memory scan share the per-file work, so one
// batch of the database holds exactly the in-memory graph.
TEST(BatchedScan, StoresWhatTheInMemoryScanBuilds) {
  TempDir t;
  t.write("p/README.md", "# Caf\xC3\xA9\n\nSee [guide](docs/guide.md) and src/app.py.\n");
  t.write("p/docs/guide.md", "# Guide\n");
  t.write("p/src/app.py",
          "import os\nfrom .util import helper\n\ndef main():\n    return helper()\n\nclass Store:\n    pass\n");
  t.write("p/src/util.py", "def helper():\n    return 1\n");
  t.write("p/web/api.ts", "import { x } from './x';\nexport function getUser() {\n  return fetch('/api/user');\n}\n");
  t.write("p/c/main.c", "#include \"util.h\"\nint main(void) { return 0; }\n");
  t.write("p/conf.json", "{\"name\": \"demo\"}\n");
  const InfoGraph g = scan(t / "p");
  const InfoGraph s = scan_to_sqlite(t / "p", t / "g.db");
  EXPECT_EQ(s.file_count, g.file_count);
  EXPECT_EQ(s.symbol_count, g.symbol_count);
  EXPECT_EQ(s.edge_count, g.edge_count);

  const auto rows = node_rows(t / "g.db");
  ASSERT_EQ(rows.size(), g.nodes.size());
  for (const auto& n : g.nodes) {
    const auto it = rows.find("text:" + n.id);
    ASSERT_NE(it, rows.end()) << n.id;
    const Row& r = it->second;
    EXPECT_EQ(r[4], "int:" + std::to_string(n.size)) << n.id;
    EXPECT_EQ(nlohmann::json::parse(r[5].substr(5)), nlohmann::json(n.keywords)) << n.id;
    if (n.kind == "file") {
      EXPECT_EQ(r[6], "text:" + n.content) << n.id;
      EXPECT_EQ(r[7], "text:" + n.summary) << n.id;
      EXPECT_EQ(r[8], "text:" + n.file_hash) << n.id;
    } else {
      EXPECT_EQ((Row{r[10], r[11], r[12], r[13], r[14], r[15]}),
                (Row{"text:" + n.name, "int:" + std::to_string(n.line_start), "int:" + std::to_string(n.line_end),
                     "text:" + n.body_hash, "text:" + n.confidence, n.exported ? "int:1" : "int:0"}))
          << n.id;
    }
  }
  std::vector<Row> edges;
  for (const auto& e : g.edges) edges.push_back({"text:" + e.from, "text:" + e.to, "text:" + e.rel});
  EXPECT_EQ(query(t / "g.db", "SELECT src, dst, rel FROM edges ORDER BY rowid"), edges);
}

TEST(BatchedScan, ReusesUnchangedFilesAndRebuildsTheRest) {
  // Read whole first, or with each content left in the previous database
  // until its node is reused: by then the scan's own transaction has
  // emptied the table and filled it again, and the content must still be
  // the previous one.
  for (const bool deferred : {false, true}) {
    SCOPED_TRACE(deferred ? "contents deferred" : "contents read first");
    TempDir t;
    t.write("p/same.py", "def kept():\n    return 1\n");
    t.write("p/changed.md", "# Before\n");
    const std::string db = t / "g.db";
    scan_to_sqlite(t / "p", db);
    // Plant values no analysis would make: a reused node keeps them.
    exec(db, "UPDATE nodes SET summary='planted', keywords='[\"planted\"]', content='planted', size=999 "
             "WHERE kind='file'");
    t.write("p/changed.md", "# After\n");
    t.write("p/same.py", "def kept():\n    return 1\n");  // rewritten, same text

    ExistingNodes existing = sqlite_get_existing_nodes(db, deferred);
    ASSERT_EQ(existing.size(), 2u);
    EXPECT_EQ(existing.at("same.py").content.has_value(), !deferred);
    EXPECT_EQ(prior_content(existing.at("same.py")), "planted");
    if (deferred) scan_to_sqlite(t / "p", db, std::move(existing));
    else scan_to_sqlite(t / "p", db, &existing);
    // The previous graph was let go before the commit, so the run's rows
    // were folded into the database and no journal is left beside it.
    EXPECT_FALSE(std::filesystem::exists(db + "-wal"));
    EXPECT_EQ(query(db, "SELECT summary, keywords, content, size FROM nodes WHERE id='same.py'"),
              (std::vector<Row>{{"text:planted", "text:[\"planted\"]", "text:planted", "int:999"}}));
    EXPECT_EQ(one(db, "SELECT content FROM nodes WHERE id='changed.md'"), "text:# After\n");
    EXPECT_EQ(one(db, "PRAGMA integrity_check"), "text:ok");

    // Symbols and relations of the reused file are made again from its text.
    const InfoGraph fresh = scan(t / "p");
    ASSERT_GT(fresh.symbol_count, 0);
    EXPECT_EQ(one(db, "SELECT count(*) FROM nodes WHERE kind='symbol'"),
              "int:" + std::to_string(fresh.symbol_count));
    EXPECT_EQ(one(db, "SELECT count(*) FROM edges"), "int:" + std::to_string(fresh.edge_count));
  }
}

TEST(BatchedScan, FailedRunLeavesThePreviousGraphWhole) {
  TempDir t;
  for (int d = 0; d < 3; ++d) make_empty_files(t.mkdir("p/d" + std::to_string(d)), 500);
  const std::string db = t / "g.db";
  scan_to_sqlite(t / "p", db);
  const auto before_nodes = query(db, "SELECT * FROM nodes ORDER BY id");
  const auto before_meta = query(db, "SELECT * FROM meta ORDER BY key");
  // A run drops the secondary indexes while it writes and builds them again
  // before it commits: every run, failed or not, leaves the same schema.
  const std::string schema_sql = "SELECT type, name, sql FROM sqlite_master ORDER BY name";
  const auto schema = query(db, schema_sql);
  ASSERT_EQ(query(db, "SELECT name FROM sqlite_master WHERE type='index' AND sql IS NOT NULL").size(), 5u);
  ASSERT_EQ(before_nodes.size(), 1500u);

  make_empty_files(t / "p/d3", 400, "new");
  const ExistingNodes existing = sqlite_get_existing_nodes(db);
  int batches = 0;
  EXPECT_THROW(scan_to_sqlite(t / "p", db, &existing,
                              [&](std::size_t) {
                                if (++batches == 2) throw std::runtime_error("interrupted");
                              }),
               std::runtime_error);
  EXPECT_EQ(batches, 2);
  EXPECT_EQ(one(db, "PRAGMA integrity_check"), "text:ok");
  EXPECT_EQ(query(db, "SELECT * FROM nodes ORDER BY id"), before_nodes);
  EXPECT_EQ(query(db, "SELECT * FROM meta ORDER BY key"), before_meta);
  EXPECT_EQ(query(db, schema_sql), schema);
  // And the next run starts from it as usual.
  EXPECT_EQ(sqlite_get_existing_nodes(db).size(), 1500u);
  EXPECT_EQ(scan_to_sqlite(t / "p", db, &existing).file_count, 1900);
  EXPECT_EQ(query(db, schema_sql), schema);
  EXPECT_EQ(one(db, "PRAGMA integrity_check"), "text:ok");
  EXPECT_EQ(one(db, "SELECT count(*) FROM nodes INDEXED BY idx_nodes_path WHERE path LIKE 'd3/%'"), "int:400");
}

// Names in a folder, sorted.
std::vector<std::string> folder_names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A first scan builds its database under a hidden name, without a journal on
// disk, and gives it the database's name only when it is whole. What lands
// there is what a scan into an existing database leaves.
TEST(BatchedScan, FirstScanPutsItsDatabaseInPlaceWhole) {
  TempDir t;
  make_empty_files(t.mkdir("p/d0"), 300);
  make_empty_files(t.mkdir("p/d1"), 300);
  t.write("p/app.py", "def main():\n    return 1\n\nclass Store:\n    pass\n");
  t.mkdir("new");
  const std::string db = t / "new/g.db";
  std::vector<std::vector<std::string>> seen;
  const InfoGraph s =
      scan_to_sqlite(t / "p", db, nullptr, [&](std::size_t) { seen.push_back(folder_names(t / "new")); });
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& names : seen) {
    // Hidden files alone (the database, and with threads the edges' scratch
    // database): no journal beside them.
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
      EXPECT_EQ(name.rfind(".g.db.tmp.", 0), 0u) << name;
      EXPECT_EQ(name.find('-'), std::string::npos) << name;
    }
  }
  EXPECT_EQ(folder_names(t / "new"), std::vector<std::string>{"g.db"});
  EXPECT_EQ(s.file_count, 601);
  EXPECT_EQ(one(db, "PRAGMA journal_mode"), "text:wal");
  EXPECT_EQ(one(db, "PRAGMA page_size"), "int:65536");
  EXPECT_EQ(one(db, "PRAGMA integrity_check"), "text:ok");

  // The same project scanned into a database that exists.
  const std::string again = t / "again.db";
  { SqliteConnection conn = sqlite_init(again); }
  scan_to_sqlite(t / "p", again);
  for (const char* sql : {"SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY rowid",
                          "SELECT rowid, * FROM nodes ORDER BY rowid", "SELECT rowid, * FROM edges ORDER BY rowid",
                          "SELECT * FROM meta WHERE key != 'root' ORDER BY rowid"})
    EXPECT_EQ(query(db, sql), query(again, sql)) << sql;
}

TEST(BatchedScan, FirstScanThatFailsOrIsOvertakenLeavesNoDatabaseOfItsOwn) {
  TempDir t;
  for (int d = 0; d < 3; ++d) make_empty_files(t.mkdir("p/d" + std::to_string(d)), 400);
  t.mkdir("out");
  const std::string db = t / "out/g.db";
  int batches = 0;
  EXPECT_THROW(scan_to_sqlite(t / "p", db, nullptr,
                              [&](std::size_t) {
                                if (++batches == 2) throw std::runtime_error("interrupted");
                              }),
               std::runtime_error);
  EXPECT_TRUE(folder_names(t / "out").empty());

  // Another run put a database there while this one scanned: it stays.
  batches = 0;
  try {
    scan_to_sqlite(t / "p", db, nullptr, [&](std::size_t) {
      if (++batches == 1) t.write("out/g.db", "another run's database");
    });
    ADD_FAILURE() << "the scan replaced a database that appeared under its name";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("cannot write " + db + ": "), std::string::npos) << e.what();
  }
  EXPECT_TRUE(read_file(db) == "another run's database");
  EXPECT_EQ(folder_names(t / "out"), std::vector<std::string>{"g.db"});

  // A journal left without its database would be taken for the new one's:
  // such a run writes in place, as over an existing database.
  for (const char* side : {"-wal", "-journal"}) {
    TempDir u;
    u.write(std::string("g.db") + side, "");
    bool visible = false;
    scan_to_sqlite(t / "p", u / "g.db", nullptr, [&](std::size_t) { visible = std::filesystem::exists(u / "g.db"); });
    EXPECT_TRUE(visible) << side;
    EXPECT_EQ(one(u / "g.db", "SELECT count(*) FROM nodes"), "int:1200") << side;
  }
}

// An interrupt in the middle of a scan: a first scan leaves no database and
// no hidden file, a rescan leaves the previous graph as it was.
TEST(BatchedScan, InterruptedScanKeepsThePreviousDatabaseAndLeavesNothingHidden) {
  for (const bool first_scan : {true, false}) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(first_scan ? "first scan" : "rescan") + ", signal " + std::to_string(sig));
      TempDir t;
      for (int d = 0; d < 3; ++d) make_empty_files(t.mkdir("p/d" + std::to_string(d)), 400);
      t.mkdir("out");
      const std::string db = t / "out/g.db";
      std::vector<Row> before_nodes, before_meta;
      if (!first_scan) {
        scan_to_sqlite(t / "p", db);
        before_nodes = query(db, "SELECT * FROM nodes ORDER BY id");
        before_meta = query(db, "SELECT * FROM meta ORDER BY key");
        make_empty_files(t / "p/d3", 400, "new");
      }
      const int ending = meshlore_test::ending_of([&] {
        int batches = 0;
        scan_to_sqlite(t / "p", db, nullptr, [&](std::size_t) {
          if (++batches == 2) std::raise(sig);
        });
      });
      EXPECT_EQ(ending, 128 + sig);
      EXPECT_EQ(meshlore_test::hidden_files(t / "out"), std::vector<std::string>{});
      if (first_scan) {
        EXPECT_EQ(folder_names(t / "out"), std::vector<std::string>{});
        continue;
      }
      EXPECT_EQ(one(db, "PRAGMA integrity_check"), "text:ok");
      EXPECT_EQ(query(db, "SELECT * FROM nodes ORDER BY id"), before_nodes);
      EXPECT_EQ(query(db, "SELECT * FROM meta ORDER BY key"), before_meta);
    }
  }
}

// The symbol index as the command reads it back from the database.
std::string index_from_rows(const std::string& db) {
  std::string out;
  corvane::json::JsonWriter w(out, 0);
  w.begin_object();
  for (const meshlore_test::SymbolRow& r : meshlore_test::read_symbol_rows(db)) {
    w.key(r.id);
    w.begin_object();
    w.key("line_start");
    w.value(r.line_start);
    w.key("line_end");
    w.value(r.line_end);
    w.key("body_hash");
    w.value(r.body_hash);
    w.key("confidence");
    w.value(r.confidence);
    w.key("path");
    w.value(r.path);
    w.end_object();
  }
  w.end_object();
  return out;
}

// The index made during the scan is the one read back from the database,
// also when later rows replace earlier ones of the same id (a link to a file
// gives the file's id again): the earlier entries go,
// wherever they stood, and the ids take their new places at the end.
TEST(BatchedScan, SymbolIndexMadeOnTheWayIsTheDatabasesIndex) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::pair<std::string, std::string>> links;  // link, target
  };
  const std::string two = "def f():\n    return 1\n\ndef g():\n    return 2\n";
  const std::vector<Case> cases = {
      {"no symbols", {{"notes.md", "# Notes\n"}}, {}},
      {"no repeats", {{"m/one.py", two}, {"m/two.py", "class K:\n    pass\n"}}, {}},
      // "link.py" is walked before "real": the first entries written are replaced.
      {"first entries replaced", {{"real/a.py", two}}, {{"link.py", "real/a.py"}}},
      {"entries replaced between others",
       {{"a.py", "def x():\n    pass\n"}, {"real/b.py", two}, {"real/c.md", "# C\n"}, {"z.py", two}},
       {{"link.py", "real/b.py"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    t.mkdir("p");
    for (const auto& [path, text] : c.files) t.write("p/" + path, text);
    for (const auto& [link, target] : c.links) std::filesystem::create_symlink(target, t / ("p/" + link));
    WrittenSymbolIndex index(t.path());
    const InfoGraph s = scan_to_sqlite(t / "p", t / "g.db", ExistingNodes{}, {}, &index);
    ASSERT_TRUE(index.matched());
    const std::size_t count = meshlore_test::write_symbol_index(index, t / "index.json");
    EXPECT_EQ(read_file(t / "index.json"), index_from_rows(t / "g.db"));
    EXPECT_EQ(count, meshlore_test::read_symbol_rows(t / "g.db").size());
    if (!c.links.empty()) {
      EXPECT_LT(count, static_cast<std::size_t>(s.symbol_count));
    }
  }
}

std::string as_text(const meshlore_test::SymbolRow& r) {
  return r.id + " " + std::to_string(r.line_start) + "-" + std::to_string(r.line_end) + " " + r.body_hash + " " +
         r.confidence + " " + r.path;
}

// The rows the command falls back on for the symbol index are read inside
// the scan's transaction, before anything is in place: they must be the
// rows, in the order, that the database gives once it is.
TEST(BatchedScan, SymbolRowsReadBeforeTheCommitAreThoseReadAfter) {
  const std::string two = "def f():\n    return 1\n\ndef g():\n    return 2\n";
  for (const bool first_scan : {true, false}) {
    SCOPED_TRACE(first_scan ? "first scan" : "rescan");
    TempDir t;
    t.write("p/a.py", "def x():\n    pass\n");
    t.write("p/real/b.py", two);
    t.write("p/z.py", two);
    // Walked before "real": its rows are replaced by later ones.
    std::filesystem::create_directory_symlink("real", t / "p/link");
    const std::string db = t / "g.db";
    if (!first_scan) {
      t.write("p/old.py", "class Gone:\n    pass\n");
      scan_to_sqlite(t / "p", db);
      std::filesystem::remove(t / "p/old.py");
    }
    std::vector<std::string> before;
    {
      PendingSqliteScan pending(db);
      pending.scan(t / "p", ExistingNodes{});
      pending.for_each_symbol_row(
          [&](const SymbolEntry& e) { before.push_back(as_text(meshlore_test::SymbolRow(e))); });
      pending.prepare();
      EXPECT_THROW(pending.for_each_symbol_row([](const SymbolEntry&) {}), std::logic_error);
      pending.put_in_place();
    }
    std::vector<std::string> after;
    for (const meshlore_test::SymbolRow& r : meshlore_test::read_symbol_rows(db)) after.push_back(as_text(r));
    EXPECT_EQ(before, after);
    EXPECT_EQ(after.size(), 5u);
  }
}

// Until it is put in place, a pending scan is seen by nobody, and dropping
// it leaves the previous graph, or no database at all, behind.
TEST(BatchedScan, PendingScanDroppedLeavesThePreviousGraph) {
  for (const bool first_scan : {true, false}) {
    SCOPED_TRACE(first_scan ? "first scan" : "rescan");
    TempDir t;
    t.write("p/a.py", "def one():\n    return 1\n");
    t.mkdir("out");
    const std::string db = t / "out/g.db";
    if (!first_scan) scan_to_sqlite(t / "p", db);
    const std::vector<Row> nodes = first_scan ? std::vector<Row>{} : query(db, "SELECT * FROM nodes ORDER BY rowid");
    t.write("p/b.py", "def two():\n    return 2\n");
    {
      PendingSqliteScan pending(db);
      pending.scan(t / "p", ExistingNodes{});
      pending.prepare();
      if (!first_scan) {
        EXPECT_EQ(query(db, "SELECT * FROM nodes ORDER BY rowid"), nodes);
      }
      EXPECT_EQ(std::filesystem::exists(db), !first_scan);
    }
    EXPECT_EQ(meshlore_test::hidden_files(t / "out"), std::vector<std::string>{});
    if (first_scan) {
      EXPECT_EQ(folder_names(t / "out"), std::vector<std::string>{});
    } else {
      EXPECT_EQ(query(db, "SELECT * FROM nodes ORDER BY rowid"), nodes);
    }
  }
}

TEST(BatchedScan, SymbolIndexOfRowsNotWrittenHereIsRefused) {
  TempDir t;
  const std::string db = t / "g.db";
  SqliteConnection conn = sqlite_init(db);
  Node sym{.id = "a.py::f", .kind = "symbol", .path = "a.py", .ext = ".py", .size = 2};
  meshlore_test::insert_node(conn, sym);
  WrittenSymbolIndex index(t.path());
  EXPECT_THROW(meshlore_test::write_symbol_index(index, t / "index.json"), std::runtime_error);
  // An entry for another row, and none for the table's own.
  std::string entry;
  append_index_entry(entry, {"a.py::g", 0, 1, "00000000", "high", "a.py"}, false);
  index.add(sqlite3_last_insert_rowid(conn.handle()) + 1, entry);
  EXPECT_FALSE(index.match_rows(conn));
  EXPECT_FALSE(index.matched());
  EXPECT_THROW(meshlore_test::write_symbol_index(index, t / "index.json"), std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(t / "index.json"));
}

TEST(BatchedScan, DatabaseThatCannotBeOpenedIsAnError) {
  TempDir t;
  t.mkdir("p");
  t.mkdir("db-is-a-folder");
  EXPECT_THROW(scan_to_sqlite(t / "p", t / "db-is-a-folder"), std::runtime_error);
  EXPECT_THROW(scan_to_sqlite(t / "p", t / "no/such/folder/g.db"), std::runtime_error);
}

TEST(MapsmithSqliteMode, WalkedFileCountChoosesTheStore) {
  TempDir t;
  // 60 folders of 500: each folder at the density cap, so every file is walked.
  t.mkdir("p");
  for (int d = 0; d < 60; ++d) make_empty_files(t / ("p/d" + std::to_string(d)), 500);
  ASSERT_EQ(::unlink((t / "p/d59/f499.md").c_str()), 0);
  const std::string cmd = mapsmith() + " --root " + (t / "p") + " --out " + (t / "o/g.json");

  const auto below = run(cmd);
  ASSERT_EQ(below.status, 0) << below.err;
  EXPECT_TRUE(below.out.starts_with("Scanned: 29999 files, 0 symbols, 0 edges [JSON]\n")) << below.out;
  EXPECT_FALSE(std::filesystem::exists(t / "o/info_graph.db"));

  const int fd = ::open((t / "p/d59/f499.md").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ::close(fd);
  const auto at = run(cmd);
  ASSERT_EQ(at.status, 0) << at.err;
  EXPECT_EQ(at.out, "Large repo detected \xE2\x80\x94 using SQLite backend (info_graph.db)\n"
                    "Scanned: 30000 files, 0 symbols, 0 edges [SQLite]\n"
                    "Wrote: " + (t / "o/g.json") + "\nSymbol index: " + (t / "o/symbol_index.json") + " (0 symbols)\n");
  const auto stub = nlohmann::ordered_json::parse(read_file(t / "o/g.json"));
  EXPECT_EQ(stub["backend"], "sqlite");
  EXPECT_EQ(stub["node_count"], 30000);
  EXPECT_EQ(stub["nodes"], nlohmann::ordered_json::array());
  EXPECT_EQ(stub["edges"], nlohmann::ordered_json::array());
  EXPECT_EQ(one(t / "o/info_graph.db", "SELECT count(*) FROM nodes"), "int:30000");
}

TEST(MapsmithSqliteMode, RunsReuseOnlyTheirOwnStore) {
  TempDir t;
  t.write("p/a.md", "# A\n");
  t.write("p/src/app.py", "def main():\n    return 0\n");
  const std::string out = t / "o/g.json", db = t / "o/info_graph.db";
  const std::string sqlite_run = mapsmith() + " --root " + (t / "p") + " --out " + out + " --force-sqlite";

  // Forcing SQLite wins over forcing JSON.
  const auto first = run(sqlite_run + " --force-json");
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_TRUE(first.out.starts_with("Large repo detected"));
  EXPECT_EQ(nlohmann::ordered_json::parse(read_file(out))["db_path"], db);
  exec(db, "UPDATE nodes SET summary='planted' WHERE kind='file'");

  // A second SQLite run reuses the stored file nodes and remakes symbols.
  const auto second = run(sqlite_run);
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(one(db, "SELECT count(*) FROM nodes WHERE summary='planted'"), "int:2");
  const InfoGraph fresh = scan(t / "p");
  ASSERT_GT(fresh.symbol_count, 0);
  EXPECT_NE(second.out.find("Scanned: 2 files, " + std::to_string(fresh.symbol_count) + " symbols, "),
            std::string::npos);
  const auto index = nlohmann::ordered_json::parse(read_file(t / "o/symbol_index.json"));
  EXPECT_EQ(static_cast<int64_t>(index.size()), fresh.symbol_count);
  for (const auto& [id, entry] : index.items()) {
    EXPECT_EQ(entry["path"], "src/app.py") << id;
    EXPECT_EQ(one(db, "SELECT line_start FROM nodes WHERE id='" + id + "'"), "int:" + entry["line_start"].dump());
  }

  // A JSON run finds only the stub at --out: nothing to reuse, the database untouched.
  const auto json_run = run(mapsmith() + " --root " + (t / "p") + " --out " + out + " --force-json");
  ASSERT_EQ(json_run.status, 0) << json_run.err;
  EXPECT_TRUE(json_run.out.starts_with("Scanned: 2 files, "));
  EXPECT_EQ(read_file(out).find("planted"), std::string::npos);
  EXPECT_EQ(one(db, "SELECT count(*) FROM nodes WHERE summary='planted'"), "int:2");
}

TEST(MapsmithSqliteMode, OutFolderNamedLikeAUriIsAPlainFolder) {
  TempDir t;
  t.write("p/a.md", "# A\n");
  t.mkdir("w/o");  // where "file:o/..." would land if read as a URI
  const auto r =
      run("cd " + (t / "w") + " && " + mapsmith() + " --root " + (t / "p") + " --out file:o/g.json --force-sqlite");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Wrote: file:o/g.json\n"
                       "Symbol index: file:o/symbol_index.json (0 symbols)\n"),
            std::string::npos);
  EXPECT_EQ(one(t / "w/file:o/info_graph.db", "SELECT count(*) FROM nodes"), "int:1");
  EXPECT_FALSE(std::filesystem::exists(t / "w/o/info_graph.db"));
  EXPECT_EQ(nlohmann::ordered_json::parse(read_file(t / "w/file:o/g.json"))["db_path"], "file:o/info_graph.db");
}

TEST(MapsmithSqliteMode, StoreFailureEndsTheRunAfterTheNotice) {
  TempDir t;
  t.write("p/a.md", "# A\n");
  t.write("o/g.json", "previous");
  t.mkdir("o/info_graph.db");  // a folder where the database should be
  const auto r = run(mapsmith() + " --root " + (t / "p") + " --out " + (t / "o/g.json") + " --force-sqlite");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Large repo detected \xE2\x80\x94 using SQLite backend (info_graph.db)\n");
  EXPECT_TRUE(r.err.starts_with("mapsmith: error: ")) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
  EXPECT_EQ(read_file(t / "o/g.json"), "previous");
}

// The stub or the index cannot be written: the run fails before anything is
// put in place, so the database, the stub and the index stay those of the
// previous run (or there is still no database).
TEST(MapsmithSqliteMode, StubOrIndexThatCannotBeWrittenReplacesNothing) {
  for (const bool database_before : {true, false}) {
    for (const char* blocked : {"g.json", "symbol_index.json"}) {
      SCOPED_TRACE(std::string(database_before ? "rescan" : "first scan") + ", " + blocked + " blocked");
      TempDir t;
      t.write("p/a.py", "def one():\n    return 1\n");
      const std::string cmd = mapsmith() + " --root " + (t / "p") + " --out " + (t / "o/g.json") + " --force-sqlite";
      ASSERT_EQ(run(cmd).status, 0);
      const std::string db = t / "o/info_graph.db";
      if (!database_before) std::filesystem::remove(db);
      const std::vector<Row> nodes =
          database_before ? query(db, "SELECT * FROM nodes ORDER BY rowid") : std::vector<Row>{};
      // The other file's previous text, and a folder where the blocked one goes.
      const std::string other = std::string(blocked) == "g.json" ? "symbol_index.json" : "g.json";
      const std::string other_text = read_file(t / ("o/" + other));
      std::filesystem::remove(t / ("o/" + std::string(blocked)));
      t.mkdir("o/" + std::string(blocked));
      t.write("p/b.py", "def two():\n    return 2\n");

      const auto r = run(cmd);
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(r.err.starts_with("mapsmith: error: cannot write ")) << r.err;
      EXPECT_EQ(read_file(t / ("o/" + other)), other_text);
      EXPECT_EQ(meshlore_test::hidden_files(t / "o"), std::vector<std::string>{});
      if (database_before) {
        EXPECT_EQ(query(db, "SELECT * FROM nodes ORDER BY rowid"), nodes);
      } else {
        EXPECT_FALSE(std::filesystem::exists(db));
      }
    }
  }
}
