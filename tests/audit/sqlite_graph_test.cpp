// The audit of a project whose graph the scanner keeps in SQLite: the stub
// graph file and the database beside it give what the JSON graph gives.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "corvane/audit/graph_reader.hpp"
#include "support/fixture.hpp"
#include "support/sqlite_rows.hpp"

using meshlore_test::read_file;
using meshlore_test::run;
using meshlore_test::TempDir;
using nlohmann::ordered_json;

namespace {

namespace fs = std::filesystem;

std::string audit() { return meshlore_test::bin("audit"); }

// A project on which every check that reads the graph finds something: two
// files naming each other's paths (a cycle of "references" edges), the same
// long function in two files, a route file reaching the database, a call out
// without error handling, markers, a test file, and a name that is not ASCII.
void write_project(const TempDir& t, const std::string& dir) {
  const std::string helper =
      "def helper(rows):\n"
      "    total = 0\n"
      "    for row in rows:\n"
      "        if row:\n"
      "            total += row\n"
      "        else:\n"
      "            total -= 1\n"
      "    total *= 2\n"
      "    total //= 3\n"
      "    total += 7\n"
      "    total -= 5\n"
      "    return total\n";
  t.write(dir + "/src/orders.py",
          "# Totals are checked against src/billing.py\n"
          "import requests\n"
          "\n"
          "def fetch_rates(currency):\n"
          "    # TODO: cache the rates\n"
          "    return requests.get('https://rates.example/' + currency).json()\n"
          "\n" +
              helper);
  t.write(dir + "/src/billing.py", "# Orders come from src/orders.py\n\n" + helper);
  t.write(dir + "/src/routes/users.ts",
          "import { db } from '../db'\n"
          "export async function listUsers(req) {\n"
          "  // FIXME: paginate\n"
          "  return await db.users.findMany()\n"
          "}\n"
          "export const ping = () => 'pong'\n");
  t.write(dir + "/src/caf\xC3\xA9.py", "def caf\xC3\xA9_menu():\n    return ['cr\xC3\xA8me']\n");
  t.write(dir + "/tests/test_billing.py", "def test_total():\n    assert True\n");
}

void scan(const std::string& root, const std::string& mode) {
  const auto r = run("cd " + root + " && " + meshlore_test::bin("mapsmith") + " " + mode +
                     " --root . --out .meshlore/info_graph.json");
  ASSERT_EQ(r.status, 0) << r.err;
}

struct AuditRun {
  meshlore_test::RunResult result;
  std::string report;   // audit_report.json
  std::string context;  // AUDIT_CONTEXT.md
};

// The audit of `root`, run from the folder `cwd`.
AuditRun audit_of(const std::string& cwd, const std::string& root) {
  AuditRun a;
  a.result = run("cd " + cwd + " && " + audit() + " --no-color --root " + root);
  a.report = read_file(root + "/.meshlore/audit_report.json");
  a.context = read_file(root + "/.meshlore/AUDIT_CONTEXT.md");
  return a;
}

std::string db_of(const std::string& root) { return root + "/.meshlore/info_graph.db"; }

// The same project scanned both ways, each in a folder named "shop" so that
// the printed reports name the same project.
struct BothWays {
  TempDir t;
  std::string sql = t / "sqlite/shop";
  std::string json = t / "json/shop";
  BothWays() {
    write_project(t, "sqlite/shop");
    write_project(t, "json/shop");
    scan(sql, "--force-sqlite");
    scan(json, "--force-json");
  }
};

}  // namespace

TEST(AuditSqliteGraph, ReadsTheSameNodesAndEdgesAsTheJsonGraph) {
  BothWays p;
  ASSERT_TRUE(fs::exists(db_of(p.sql)));
  const ordered_json stub = ordered_json::parse(read_file(p.sql + "/.meshlore/info_graph.json"));
  ASSERT_EQ(stub["backend"], "sqlite");
  ASSERT_EQ(stub["nodes"], ordered_json::array());

  const ordered_json from_db = corvane::audit::load_graph(p.sql);
  const ordered_json from_json = corvane::audit::load_graph(p.json);
  // Same nodes in the same order, each with the same keys in the same order
  // and values of the same types (true, not 1; integers, not text).
  EXPECT_EQ(from_db["nodes"], from_json["nodes"]);
  EXPECT_EQ(from_db["edges"], from_json["edges"]);
  EXPECT_GT(from_json["nodes"].size(), 8u);
  EXPECT_GT(from_json["edges"].size(), 8u);
  // The stub's other members are kept as they are.
  EXPECT_EQ(from_db["backend"], "sqlite");
  EXPECT_EQ(from_db["file_count"], from_json["file_count"]);
}

TEST(AuditSqliteGraph, WritesTheSameReportsAsForTheJsonGraph) {
  BothWays p;
  // Run from another folder: the stub's "db_path" is relative to the folder
  // the scan ran in, and must not be what the audit opens.
  const AuditRun db = audit_of(p.t.path(), p.sql);
  const AuditRun json = audit_of(p.t.path(), p.json);
  ASSERT_EQ(db.result.status, 0) << db.result.err;
  ASSERT_EQ(json.result.status, 0) << json.result.err;
  EXPECT_EQ(db.result.out, json.result.out);
  EXPECT_EQ(db.report, json.report);
  EXPECT_EQ(db.context, json.context);

  // The fixture gives every graph-driven check a finding, so the equality
  // above covers them all.
  const ordered_json report = ordered_json::parse(json.report);
  EXPECT_EQ(report["circular_deps"], ordered_json::parse(R"([["src/billing.py", "src/orders.py"]])"));
  EXPECT_EQ(report["copy_paste"][0]["copies"], 2);
  EXPECT_EQ(report["test_coverage"]["tested_files"], 1);
  EXPECT_EQ(report["db_in_routes"][0]["file"], "src/routes/users.ts");
  EXPECT_EQ(report["missing_error_handling"][0]["symbol"], "fetch_rates");
  EXPECT_EQ(report["todos"].size(), 2u);
  EXPECT_NE(db.result.out.find("Code files: 5   Symbols: "), std::string::npos) << db.result.out;

  // Reading leaves nothing of SQLite's beside the database.
  for (const auto& e : fs::directory_iterator(p.sql + "/.meshlore"))
    EXPECT_EQ(e.path().filename().string().find("info_graph.db-"), std::string::npos) << e.path();
}

TEST(AuditSqliteGraph, RepeatedEdgeRowsChangeNothing) {
  // Edges are made unique batch by batch, so a database may repeat an edge
  // an earlier batch already wrote; a repeat always comes after the first.
  BothWays p;
  const AuditRun before = audit_of(p.sql, p.sql);
  ASSERT_EQ(before.result.status, 0) << before.result.err;
  meshlore_test::query(db_of(p.sql), "INSERT INTO edges SELECT * FROM edges");
  ASSERT_EQ(corvane::audit::load_graph(p.sql)["edges"].size(), 2 * corvane::audit::load_graph(p.json)["edges"].size());
  const AuditRun after = audit_of(p.sql, p.sql);
  ASSERT_EQ(after.result.status, 0) << after.result.err;
  EXPECT_EQ(after.result.out, before.result.out);
  EXPECT_EQ(after.report, before.report);
  EXPECT_EQ(after.context, before.context);
}

TEST(AuditSqliteGraph, StoredValuesAreTakenAsTheJsonGraphWouldHoldThem) {
  BothWays p;
  const std::string db = db_of(p.sql);
  const std::string id = "src/routes/users.ts::ping";
  const struct {
    const char* set;  // assignments to the symbol's row
    const char* key;
    ordered_json expected;
  } cases[] = {
      {"exported = 7", "exported", true},
      {"exported = 0", "exported", false},
      {"name = NULL", "name", nullptr},
      {"name = CAST(X'70FF6E67' AS TEXT)", "name", "p\xEF\xBF\xBDng"},  // a bad byte becomes U+FFFD
      {"line_start = 4.5", "line_start", 4.5},
  };
  for (const auto& c : cases) {
    meshlore_test::query(db, std::string("UPDATE nodes SET ") + c.set + " WHERE id = '" + id + "'");
    const ordered_json graph = corvane::audit::load_graph(p.sql);
    const auto node = std::find_if(graph["nodes"].begin(), graph["nodes"].end(),
                                   [&](const ordered_json& n) { return n["id"] == id; });
    ASSERT_NE(node, graph["nodes"].end());
    EXPECT_EQ((*node)[c.key], c.expected) << c.set;
  }
}

TEST(AuditSqliteGraph, AnUnreadableDatabaseEndsWithOneErrorLineAndNoReport) {
  TempDir t;
  write_project(t, "good");
  scan(t / "good", "--force-sqlite");
  const std::string good_db = db_of(t / "good");
  const std::string db_bytes = read_file(good_db);
  // The first page holds the schema; the tables' rows lie on later pages.
  ASSERT_GT(db_bytes.size(), 65536u);

  // Each case lays out its database at the project-relative name given.
  const auto put = [&](const std::string& rel, const std::string& bytes) { t.write(rel, bytes); };
  const struct {
    const char* name;
    std::function<void(const std::string& rel)> make;
    const char* reason;
  } cases[] = {
      {"missing", [](const std::string&) {}, "No such file or directory"},
      {"not a database", [&](const std::string& rel) { put(rel, std::string(4096, 'x')); }, "file is not a database"},
      {"cut short", [&](const std::string& rel) { put(rel, db_bytes.substr(0, 65536)); },
       "database disk image is malformed"},
      {"empty", [&](const std::string& rel) { put(rel, ""); }, "no such table: nodes"},
      {"no edge table",
       [&](const std::string& rel) {
         put(rel, db_bytes);
         meshlore_test::query(t / rel, "DROP TABLE edges");
       },
       "no such table: edges"},
      {"a folder", [&](const std::string& rel) { t.mkdir(rel); }, "not a regular file"},
      // A FIFO would hold the audit forever if it were opened.
      {"a FIFO", [&](const std::string& rel) { ASSERT_EQ(::mkfifo((t / rel).c_str(), 0644), 0); },
       "not a regular file"},
  };
  const std::string stub = read_file(t / "good/.meshlore/info_graph.json");
  for (const auto& c : cases) {
    const std::string rel = "p-" + std::to_string(&c - cases);
    const std::string root = t / rel;
    write_project(t, rel);
    put(rel + "/.meshlore/info_graph.json", stub);
    // A report of an earlier run stays as it was.
    put(rel + "/.meshlore/audit_report.json", "earlier");
    c.make(rel + "/.meshlore/info_graph.db");
    const auto r = run("cd " + root + " && " + audit() + " --root .");
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(r.err, "\nCorvane Auditor \xE2\x80\x94 " + fs::path(root).filename().string() +
                         "\naudit: error: cannot read graph database " + db_of(root) + ": " + c.reason + "\n")
        << c.name;
    EXPECT_EQ(read_file(root + "/.meshlore/audit_report.json"), "earlier") << c.name;
    EXPECT_FALSE(fs::exists(root + "/.meshlore/AUDIT_CONTEXT.md")) << c.name;
  }
}
