// Runs the audit program as a user would.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "support/fixture.hpp"

using meshlore_test::read_file;
using meshlore_test::run;
using meshlore_test::TempDir;

namespace {

// Drives the built audit program through shell command lines and checks its exit status, stdout,
// stderr and the files it leaves behind, largely as exact text. The shop tests pair a handwritten
// project and graph with one expected report, so the sources, the graph and the report must change
// together: inserting one source line shifts the line numbers in the report. The last suite has
// the scanners build the graph instead, then audits that. Each test works in its own temporary
// directory, so only the constant expected texts are shared.
std::string audit() { return meshlore_test::bin("audit"); }

// A small project in the graph form with "file" keys and 1-based lines.
void write_shop(const TempDir& t) {
  t.write("shop/src/routes/orders.ts",
          "import { db } from '../db'\n"
          "// TODO: paginate the order list\n"
          "export async function listOrders(req) {\n"
          "  const rows = await db.orders.findMany()\n"
          "  const rates = await fetch('https://rates.example/caf\xC3\xA9')\n"
          "  return rows\n"
          "}\n");
  t.write("shop/src/lib/money.ts", std::string(2000, '/') + "\n");
  // This file makes money.ts count as tested and is itself left out of the totals: three code
  // files remain, one is tested, and 1/3 gives 33 percent.
  t.write("shop/src/lib/money.test.ts", "test('adds', () => {})\n");
  t.write("shop/src/lib/caf\xC3\xA9.py", "# FIXME: rounding\n");
  // No edge points at the listOrders symbol, which makes it a dead export, and the two opposite
  // edges between orders.ts and money.ts form the one cycle. The stored root names a folder other
  // than the temporary one, while the tests expect the real root in the output.
  t.write("shop/.meshlore/info_graph.json", R"({
  "root": "/somewhere/shop",
  "nodes": [
    {"id": "src/routes/orders.ts", "kind": "file", "path": "src/routes/orders.ts"},
    {"id": "src/lib/money.ts", "kind": "file", "path": "src/lib/money.ts"},
    {"id": "src/lib/money.test.ts", "kind": "file", "path": "src/lib/money.test.ts"},
    {"id": "src/lib/caf\u00e9.py", "kind": "file", "path": "src/lib/caf\u00e9.py"},
    {"id": "src/routes/orders.ts::listOrders", "kind": "symbol", "file": "src/routes/orders.ts",
     "name": "listOrders", "symbol_type": "api_route", "line_start": 3, "line_end": 7, "exported": true,
     "body_hash": "aaaa1111"}
  ],
  "edges": [
    {"from": "src/routes/orders.ts", "to": "src/lib/money.ts", "rel": "imports"},
    {"from": "src/lib/money.ts", "to": "src/routes/orders.ts", "rel": "references"}
  ]
})");
}

const char* kShopReport = R"({
  "dead_exports": [
    {
      "file": "src/routes/orders.ts",
      "symbol": "listOrders",
      "line": 3,
      "type": "api_route"
    }
  ],
  "test_coverage": {
    "total_code_files": 3,
    "tested_files": 1,
    "coverage_pct": 33,
    "untested": [
      "src/routes/orders.ts",
      "src/lib/caf\u00e9.py"
    ]
  },
  "circular_deps": [
    [
      "src/routes/orders.ts",
      "src/lib/money.ts"
    ]
  ],
  "copy_paste": [],
  "db_in_routes": [
    {
      "file": "src/routes/orders.ts",
      "count": 2,
      "lines": [
        4
      ],
      "patterns": [
        "db.",
        ".findMany("
      ]
    }
  ],
  "todos": [
    {
      "file": "src/routes/orders.ts",
      "line": 2,
      "text": "TODO: paginate the order list"
    },
    {
      "file": "src/lib/caf\u00e9.py",
      "line": 1,
      "text": "FIXME: rounding"
    }
  ],
  "missing_error_handling": [
    {
      "file": "src/routes/orders.ts",
      "symbol": "listOrders",
      "line": 3
    }
  ],
  "debt_score": 30
})";

// One line per check, seven in all, in the order they run. The write failure test counts these
// line feeds too.
const char* kProgress =
    "  dead exports...  done\n  test coverage...  done\n  circular deps...  done\n  copy-paste...  done\n"
    "  DB in routes...  done\n  TODOs...  done\n  error handling...  done\n";

}  // namespace

TEST(AuditCommand, WritesTheJsonReportAndContextAndPrintsTheConsoleReport) {
  TempDir t;
  write_shop(t);
  const std::string root = t / "shop";
  const auto r = run("cd " + root + " && " + audit());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(root + "/.meshlore/audit_report.json"), kShopReport);
  EXPECT_EQ(r.err, "\nCorvane Auditor \xE2\x80\x94 shop\n" + std::string(kProgress) + "\n  JSON:    " + root +
                       "/.meshlore/audit_report.json\n  Context: " + root + "/.meshlore/AUDIT_CONTEXT.md\n");
  EXPECT_TRUE(r.out.starts_with("\nCorvane Audit \xE2\x80\x94 shop\n"));
  EXPECT_TRUE(r.out.ends_with("pre-loaded.\n"));
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);  // not a terminal
  EXPECT_TRUE(read_file(root + "/.meshlore/AUDIT_CONTEXT.md").starts_with("# Audit Context"));
}

// The root is given as shop/src/.. and the heading must still say shop, so the path is normalised
// before its last part is taken. In this mode stderr stops after the progress lines, without the
// JSON and Context paths.
TEST(AuditCommand, JsonModePrintsExactlyTheFileAndALineFeed) {
  TempDir t;
  write_shop(t);
  const auto r = run(audit() + " --json --root " + (t / "shop/src/.."));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kShopReport) + "\n");
  EXPECT_EQ(r.err, "\nCorvane Auditor \xE2\x80\x94 shop\n" + std::string(kProgress));
}

TEST(AuditCommand, NoUsableGraphEndsWithTheMessageAndStatusOne) {
  TempDir t;
  t.write("empty/.meshlore/info_graph.json", "{}");
  t.write("a-file", "x");
  t.mkdir("nothing");
  t.write("home/proj/.keep", "");
  // root is what goes on the command line, shown is the form the message must print. The trailing
  // slash of gone/ is dropped, and the tilde is expanded by the audit itself, since the single
  // quotes below keep the shell from doing it.
  const struct {
    std::string root;
    std::string shown;
  } cases[] = {
      {t / "nothing", t / "nothing"},
      {t / "empty", t / "empty"},
      {t / "a-file", t / "a-file"},
      {t / "gone/", t / "gone"},
      {"~/proj", t / "home/proj"},
  };
  for (const auto& c : cases) {
    const auto r = run("HOME=" + (t / "home") + " " + audit() + " --root '" + c.root + "'");
    EXPECT_EQ(r.status, 1) << c.root;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "\nCorvane Auditor \xE2\x80\x94 " + std::filesystem::path(c.shown).filename().string() +
                         "\nNo info_graph.json found in " + c.shown +
                         "/.meshlore/\nRun `kxc .` first to build the graph, then re-run the audit.\n")
        << c.root;
  }
  EXPECT_FALSE(std::filesystem::exists(t / "empty/.meshlore/audit_report.json"));
  EXPECT_FALSE(std::filesystem::exists(t / "empty/.meshlore/AUDIT_CONTEXT.md"));
}

TEST(AuditCommand, BadCommandLinesEndWithStatusTwo) {
  TempDir t;
  write_shop(t);
  // In turn: a stray positional argument, an unknown option, an option lacking its value, and a
  // stray argument after a valid option.
  for (const std::string args : {"shop", "--bogus", "--root", "--json extra"}) {
    const auto r = run("cd " + t.path() + " && " + audit() + " " + args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("usage: audit ")) << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(t / "shop/.meshlore/audit_report.json"));
  const auto help = run(audit() + " --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Corvane Vibe Code Auditor"), std::string::npos);
}

TEST(AuditCommand, OutPathIsTakenFromTheWorkingDirectory) {
  TempDir t;
  write_shop(t);
  const auto r = run("cd " + t.path() + " && " + audit() + " --root shop --out rel/dir/r.json");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(t / "rel/dir/r.json"), kShopReport);
  // The report path is echoed as it was typed, while the context file stays under the project root
  // whatever --out says.
  EXPECT_NE(r.err.find("\n  JSON:    rel/dir/r.json\n  Context: " + (t / "shop/.meshlore/AUDIT_CONTEXT.md")),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(t / "shop/.meshlore/audit_report.json"));

  // An empty --out counts as not given, so the report goes to its default place, which the check
  // above showed to be still vacant.
  const auto empty_out = run("cd " + t.path() + " && " + audit() + " --root shop --out ''");
  ASSERT_EQ(empty_out.status, 0) << empty_out.err;
  EXPECT_EQ(read_file(t / "shop/.meshlore/audit_report.json"), kShopReport);
}

TEST(AuditCommand, AReportThatCannotBeWrittenIsAFailure) {
  TempDir t;
  write_shop(t);
  // A regular file cannot be a parent folder, so this path fails for any user, even one whom
  // permission bits would not stop.
  t.write("blocker", "a file where a folder should be");
  const auto r = run(audit() + " --root " + (t / "shop") + " --out " + (t / "blocker/r.json"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // 14 is the length of "audit: error: ". The expression takes whatever message follows it and
  // requires that the prefix comes straight after the last progress line.
  EXPECT_TRUE(r.err.ends_with("done\naudit: error: " + r.err.substr(r.err.rfind("audit: error: ") + 14)));
  // Two line feeds from the heading, seven from the progress lines and one from the error make 10,
  // so the error is a single line and no paths are printed.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 10);
}

// --fix hands the process over to kxc: bin/kxc beside the audit program's own
// file, else ./kxc in the working directory, never one found on PATH.
TEST(AuditCommand, FixHandsOverToKxcWithTheRoot) {
  TempDir t;
  write_shop(t);
  const std::string root = t / "shop";
  std::filesystem::create_directories(t / "inst/bin");
  // The audit looks for bin/kxc next to its own file, so a copy in a private folder lets the test
  // decide what is found there.
  std::filesystem::copy_file(audit(), t / "inst/audit");
  // Records its own path and each argument on separate lines in the file named by KXC_ARGS. The
  // unusual status 7 shows that the audit's exit status came from this script.
  const std::string stand_in = "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$KXC_ARGS\"\nexit 7\n";
  t.write("inst/bin/kxc", stand_in);
  ::chmod((t / "inst/bin/kxc").c_str(), 0755);

  // Stdout goes to a file, where output is normally held in a buffer. Replacing the process
  // discards unflushed buffers, so the ending checked below would be lost if the audit did not
  // flush before the launch.
  const auto r = run("cd " + root + " && KXC_ARGS=" + (t / "args") + " " + (t / "inst/audit") + " --fix > " +
                     (t / "stdout"));
  EXPECT_EQ(r.status, 7) << r.err;
  EXPECT_EQ(read_file(t / "args"), (t / "inst/bin/kxc") + "\n" + root + "\n");
  EXPECT_TRUE(read_file(t / "stdout").ends_with("pre-loaded.\n"));
  EXPECT_TRUE(r.err.ends_with("AUDIT_CONTEXT.md\n\n  Launching kxc with audit context...\n"));

  const auto json =
      run("cd " + root + " && KXC_ARGS=" + (t / "args") + " " + (t / "inst/audit") + " --fix --json | cat");
  EXPECT_EQ(json.status, 0);  // the pipe's last command
  EXPECT_EQ(json.out, std::string(kShopReport) + "\n");

  // Without bin/kxc the working directory's ./kxc is used.
  std::filesystem::remove(t / "inst/bin/kxc");
  t.write("shop/kxc", stand_in);
  ::chmod((t / "shop/kxc").c_str(), 0755);
  const auto cwd = run("cd " + root + " && KXC_ARGS=" + (t / "args") + " " + (t / "inst/audit") + " --fix");
  EXPECT_EQ(cwd.status, 7) << cwd.err;
  // A script sees as $0 the path it was launched by, here the bare name relative to the working
  // directory. That also tells this run's record from the earlier ones, which name inst/bin/kxc.
  EXPECT_EQ(read_file(t / "args"), "kxc\n" + root + "\n");

  // Neither: a kxc on PATH is not used; the reports are written and the run fails.
  std::filesystem::remove(t / "shop/kxc");
  // Removed so that finding the report at the end proves this run wrote it, not an earlier one.
  std::filesystem::remove(root + "/.meshlore/audit_report.json");
  t.write("path/kxc", stand_in);
  ::chmod((t / "path/kxc").c_str(), 0755);
  // KXC_ARGS names a fresh file, so its mere existence would reveal that the kxc on PATH had been
  // run.
  const auto none = run("cd " + root + " && PATH=" + (t / "path") + ":$PATH KXC_ARGS=" + (t / "never") + " " +
                        (t / "inst/audit") + " --fix");
  EXPECT_EQ(none.status, 1);
  EXPECT_FALSE(std::filesystem::exists(t / "never"));
  EXPECT_TRUE(none.out.ends_with("pre-loaded.\n"));
  EXPECT_TRUE(std::filesystem::exists(root + "/.meshlore/audit_report.json"));
  EXPECT_NE(none.err.find("audit: error: cannot launch kxc"), std::string::npos);
}

// The graph as our own scanners write it: files under "path", 0-based lines,
// a "contains" edge to every symbol. Both scanners write the same form.
class AuditOnScannerGraph : public ::testing::TestWithParam<std::string> {};

// Each parameter is a command line, program name first, which the shell splits at the spaces. The
// second scanner gets no --out and must by default write where the audit looks.
INSTANTIATE_TEST_SUITE_P(Scanners, AuditOnScannerGraph,
                         ::testing::Values(std::string("mapsmith --out .meshlore/info_graph.json"),
                                           std::string("mapsmith_ast")));

TEST_P(AuditOnScannerGraph, ReadsTheGraph) {
  TempDir t;
  t.write("p/src/api/users.py",
          "import requests\n"
          "\n"
          "def load_user(uid):\n"
          "    # TODO: cache the lookups\n"
          "    r = requests.get('https://example/users/' + uid)\n"
          "    return r.json()\n"
          "\n"
          "def save_user(db, user):\n"
          "    try:\n"
          "        db.session.query(user)\n"
          "    except Exception:\n"
          "        pass\n");
  const std::string root = t / "p";
  const auto scan = run("cd " + root + " && " + meshlore_test::bin(GetParam()));
  ASSERT_EQ(scan.status, 0) << scan.err;
  const auto r = run(audit() + " --json --root " + root);
  ASSERT_EQ(r.status, 0) << r.err;
  // The ordered form keeps keys in the order printed, so the object comparison below also depends
  // on file, symbol and line coming in that order.
  const auto report = nlohmann::ordered_json::parse(r.out);
  EXPECT_EQ(report["dead_exports"], nlohmann::ordered_json::array());  // every symbol is contained
  EXPECT_EQ(report["missing_error_handling"],
            nlohmann::ordered_json::parse(R"([{"file": "src/api/users.py", "symbol": "load_user", "line": 3}])"));
  EXPECT_EQ(report["todos"][0]["line"], 4);
  EXPECT_EQ(report["db_in_routes"][0]["lines"], nlohmann::ordered_json::parse("[10]"));
}
