// Every program over the adversarial project: each finishes in time, with
// status 0 and nothing on standard error, while files vanish and grow.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "adversarial.hpp"
#include "support/fixture.hpp"

namespace {

using meshlore_test::bin;
using meshlore_test::read_file;
using meshlore_test::sh;
using meshlore_test::RunResult;
using meshlore_test::TempDir;
namespace fs = std::filesystem;

// The programs are copied into app/ so app/data is their own data folder.
struct AdversarialRun : ::testing::Test {
  // dir has to be declared before app and proj, since members are initialised in declaration order
  // and both paths are built from it.
  TempDir dir;
  std::string app = dir.mkdir("app");
  std::string proj = dir / "proj";

  void SetUp() override {
    meshlore_test::make_adversarial_project(proj);
    // copy_file throws when a source is missing or the target exists, so a failed copy fails the
    // test before any program runs. Programs not listed here are run from the path bin() gives.
    for (const char* p : {"kx", "satchel", "kxc-launch"}) fs::copy_file(bin(p), app + "/" + p);
  }
  // TearDown runs while the fixture's members still exist, so the project is unlocked before dir
  // is destroyed.
  void TearDown() override { meshlore_test::unlock_adversarial_project(proj); }

  // Runs with a time limit and a background writer that keeps making,
  // growing and deleting files in the project while the program reads it.
  RunResult run(const std::string& command, const std::string& input = "") const {
    // One background subshell per run. Each pass appends 20 bytes to grow.ts, then deletes and
    // remakes vanish.py, so a scan may list a file that is gone when it is opened. Its process id
    // is kept in $churn so that the loop can be stopped.
    const std::string churn =
        "(while :; do echo 'export const g = 1;' >> " + sh(proj + "/src/grow.ts") + "; rm -f " +
        sh(proj + "/src/vanish.py") + "; echo 'def v(): pass' > " + sh(proj + "/src/vanish.py") +
        "; done) & churn=$!; ";
    // Input goes through a file outside the project, so NUL bytes and very long events need no
    // shell quoting. With no input, a program reading standard input meets end of file at once.
    const std::string feed = input.empty() ? "</dev/null " : "<" + sh(dir.write("stdin", input)) + " ";
    // The status is saved in rc before the writer is killed, otherwise the caller would see that
    // of kill or wait. A run over 300 seconds ends with 124 from timeout and so fails the status
    // checks. The wait discards its standard error because a notice about the killed job would
    // land in r.err.
    return meshlore_test::run(churn + "cd " + sh(proj) +
                              " && env -u KX_QUERY -u MESHLORE_PROJECT_ROOT -u KX_DATA_DIR " + "timeout 300 " +
                              command + " " + feed + "; rc=$?; kill $churn; wait $churn 2>/dev/null; exit $rc");
  }
};

void expect_clean(const RunResult& r, const std::string& what) {
  EXPECT_EQ(r.status, 0) << what << "\n" << r.err;
  EXPECT_EQ(r.err, "") << what;
}

// The audit's progress and closing lines are its only messages.
void expect_audit_clean(const RunResult& r, const std::string& what) {
  EXPECT_EQ(r.status, 0) << what << "\n" << r.err;
  std::size_t start = 0;
  for (std::size_t end; (end = r.err.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = r.err.substr(start, end - start);
    // Progress lines are known by their ending, whatever step they name. A warning in any other
    // form matches none of these and fails.
    const bool known = line.empty() || line.starts_with("Corvane Auditor \u2014 ") || line.ends_with("...  done") ||
                       line.starts_with("  JSON:    ") || line.starts_with("  Context: ");
    EXPECT_TRUE(known) << what << ": " << line;
  }
  // start stands just past the last newline, so this fails on an unfinished last line: "a\nbc"
  // leaves start at 2 with a size of 4.
  EXPECT_EQ(start, r.err.size()) << what;
}

TEST_F(AdversarialRun, ScannersWriteAReadableGraph) {
  expect_clean(run(bin("mapsmith") + " --force-json --root . --out .meshlore/info_graph.json"), "mapsmith json");
  const std::string graph = read_file(proj + "/.meshlore/info_graph.json");
  // The quotes are part of the search, so a longer path that merely contains this one does not
  // match.
  EXPECT_NE(graph.find("\"web/bundle.min.js\""), std::string::npos);
  EXPECT_NE(graph.find("\"gen/tables.c::fn1\""), std::string::npos);
  // The looped folder is not walked again.
  EXPECT_EQ(graph.find("loop/"), std::string::npos);
  // Rescanning reuses the graph just written.
  expect_clean(run(bin("mapsmith") + " --force-json --root . --out .meshlore/info_graph.json"), "mapsmith again");
  // The SQLite scan gets a folder of its own, apart from the JSON graph written above.
  expect_clean(run(bin("mapsmith") + " --force-sqlite --root . --out .meshlore/sqlite/info_graph.json"),
               "mapsmith sqlite");
  expect_clean(run(bin("mapsmith_ast") + " --root . --out .meshlore/ast_graph.json"), "mapsmith_ast");
  expect_clean(run(bin("mapsmith_ast") + " --root . --out .meshlore/ast_graph.json --compare"), "mapsmith_ast compare");
}

TEST_F(AdversarialRun, EngineAndPackersAnswerOverIt) {
  expect_clean(run(sh(app + "/kx") + " scan --root . --out " + sh(app + "/data/info_graph.json")), "kx scan");
  expect_clean(run(sh(app + "/kx") + " retrieve --query 'deep bundle fn12 \xff' --json"), "kx retrieve");
  expect_clean(run(sh(app + "/kx") + " prime --query 'tables spaced'"), "kx prime");
  // The summary holds a real newline and a byte that is not valid UTF-8, while the log keeps one
  // JSON document per line.
  expect_clean(run(sh(app + "/kx") + " action log --kind edit --summary 'line\nfeed \xfe' --meta '{\"a\": [1]}'"),
               "kx action log");
  expect_clean(run(sh(app + "/kx") + " stats"), "kx stats");
  expect_clean(run(sh(app + "/satchel") + " 'deep braces' ."), "satchel");
  expect_clean(run(sh(app + "/kxc-launch") + " --dry-run -r . what does fn3 do"), "kxc-launch");
}

TEST_F(AdversarialRun, AuditReportsOverIt) {
  expect_clean(run(bin("mapsmith") + " --force-json --root . --out .meshlore/info_graph.json"), "mapsmith");
  expect_audit_clean(run(bin("audit") + " --root . --no-color --out .meshlore/audit.json"), "audit");
  expect_audit_clean(run(bin("audit") + " --root . --json"), "audit --json");
}

TEST_F(AdversarialRun, GuardReadsHostileEvents) {
  // Balanced brackets, 200,000 bytes in all: valid JSON whose only oddity is its depth.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // The second event is built with an explicit length because a plain C string would stop at its
  // raw NUL. Its command also holds an escaped NUL, which appears only once the JSON is decoded.
  const std::string events[] = {
      "",
      std::string("{\"tool_name\": \"Bash\", \"tool_input\": {\"command\": \"rm -rf \\u0000 /\"}}\0trailing", 73),
      "{\"tool_name\": \"Write\", \"tool_input\": {\"file_path\": \"\xff\xfe.ts\"}}",
      "{\"tool_name\": \"Bash\", \"tool_input\": {\"command\": " + deep + "}}",
      deep,
      "{\"tool_name\": \"Bash\", \"tool_input\": {\"command\": \"" + std::string(200000, '(') + "rm -rf x\"}}",
      "{\"tool_name\": \"Edit\", \"tool_input\": {\"file_path\": \"names/with space.ts\", \"path\": [1]}}",
  };
  for (const auto& e : events) {
    // run() removes KX_DATA_DIR from the environment, so it is set again here. It takes env to do
    // so because timeout expects a program, not a shell assignment.
    const RunResult r = run("env KX_DATA_DIR=" + sh(app + "/data") + " " + bin("bulwark"), e);
    // Either 0 or 2 will do, as the test is about surviving the input. A crash by signal gives 128
    // or more, and a timeout 124.
    EXPECT_TRUE(r.status == 0 || r.status == 2) << e.substr(0, 80) << "\n" << r.err;
    // The C++ runtime prints "terminate called" when an exception goes uncaught.
    EXPECT_EQ(r.err.find("terminate"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
  }
}

// Every file the programs read back, nested far deeper than any they write:
// each is refused or skipped as unreadable, never a stack overflow.
TEST_F(AdversarialRun, DeeplyNestedJsonInEveryStoredFile) {
  const int depth = 200000;
  const std::string arrays = std::string(depth, '[') + std::string(depth, ']');
  std::string objects;
  // Builds nested objects around a single 1: a depth of 2 would give {"x": {"x": 1}}.
  for (int i = 0; i < depth; ++i) objects += "{\"x\": ";
  objects += "1" + std::string(depth, '}');
  const std::string graph = "{\"nodes\": [{\"id\": \"src/app.ts\", \"kind\": \"file\", \"x\": " + arrays + "}]}";
  dir.write("proj/.meshlore/info_graph.json", graph);
  dir.write("proj/.meshlore/structured_summaries.json", "{\"src/app.ts\": " + objects + "}");
  // An ordinary record follows the deep one, so the reader meets both kinds in one file.
  dir.write("app/data/token_usage.jsonl", objects + "\n{\"mode\": \"kx\", \"total_tokens\": 5}\n");
  dir.write("app/data/action_events.jsonl", arrays + "\n" + objects + "\n");
  dir.write("app/data/action_graph.json", objects);

  expect_clean(run(sh(app + "/kx") + " stats"), "kx stats");
  expect_clean(run(sh(app + "/kx") + " prime --query app"), "kx prime");
  expect_audit_clean(run(bin("audit") + " --root . --json"), "audit");
  // This replaces the deep graph with a new one, so the programs meant to meet the deep graph have
  // to run before it.
  expect_clean(run(bin("mapsmith") + " --force-json --root . --out .meshlore/info_graph.json"), "mapsmith");
  expect_clean(run(sh(app + "/satchel") + " app ."), "satchel");
  const RunResult guard = run("env KX_DATA_DIR=" + sh(app + "/data") + " " + bin("bulwark"),
                              "{\"tool_name\": \"Write\", \"tool_input\": {\"file_path\": \"src/app.ts\"}}");
  // Stricter than for the hostile events: this write event is well formed and only the stored
  // files are deep, so 2 is not accepted.
  EXPECT_EQ(guard.status, 0) << guard.err;
}

}  // namespace
