// Interrupted and starved runs: a run killed at any moment, or one that hits
// the file-size limit, leaves every file it was replacing whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "adversarial.hpp"
#include "support/child.hpp"
#include "support/fixture.hpp"

namespace {

using meshlore_test::bin;
using meshlore_test::ending_of;
using meshlore_test::read_file;
using meshlore_test::running;
using meshlore_test::RunResult;
using meshlore_test::sh;
using meshlore_test::start;
using meshlore_test::TempDir;
namespace fs = std::filesystem;

bool is_json(const std::string& text) { return nlohmann::json::accept(text); }

// Temporary files a finished (not killed) run must never leave behind.
bool has_temp_files(const std::string& folder) {
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().find(".tmp.") != std::string::npos) return true;
  return false;
}

// A project big enough that writing its graph takes a noticeable moment.
void make_project(const TempDir& dir) {
  meshlore_test::put(fs::path(dir / "proj/gen/tables.c"), meshlore_test::generated_c(300000));
  meshlore_test::put(fs::path(dir / "proj/dist/app.min.js"), meshlore_test::minified_js(100000));
  for (int i = 0; i < 200; ++i)
    dir.write("proj/src/m" + std::to_string(i) + ".py",
              "import os\n\ndef run_" + std::to_string(i) + "():\n    # TODO: db.query()\n    return os.getcwd()\n");
}

double seconds_of(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  const RunResult r = meshlore_test::run(command);
  EXPECT_EQ(r.status, 0) << command << "\n" << r.err;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs `command` again and again, each time killed with SIGKILL a little
// later, and checks `files` after every kill: each is still a whole JSON
// document.
void kill_at_every_moment(const std::string& command, const std::vector<std::string>& files) {
  const double full = seconds_of(command);
  for (int step = 1; step <= 12; ++step) {
    const double delay = full * step / 12.0;
    meshlore_test::run("(" + command + ") & pid=$!; sleep " + std::to_string(delay) +
                       "; kill -KILL $pid 2>/dev/null; wait $pid");
    for (const auto& f : files) {
      const std::string text = read_file(f);
      ASSERT_TRUE(is_json(text)) << f << " after a kill at " << delay << "s: " << text.size() << " bytes";
    }
  }
}

TEST(KilledRun, KeepsTheGraphAndSymbolIndexWhole) {
  TempDir dir;
  make_project(dir);
  const std::string meta = dir / "proj/.meshlore";
  kill_at_every_moment("cd " + sh(dir / "proj") + " && " + bin("mapsmith") +
                           " --force-json --root . --out .meshlore/info_graph.json >/dev/null",
                       {meta + "/info_graph.json", meta + "/symbol_index.json"});
  kill_at_every_moment("cd " + sh(dir / "proj") + " && " + bin("mapsmith_ast") +
                           " --root . --out .meshlore/info_graph.json >/dev/null",
                       {meta + "/info_graph.json", meta + "/symbol_index.json"});
}

TEST(KilledRun, KeepsTheAuditReportWhole) {
  TempDir dir;
  make_project(dir);
  const std::string cd = "cd " + sh(dir / "proj") + " && ";
  ASSERT_EQ(meshlore_test::run(cd + bin("mapsmith") + " --force-json --root . --out .meshlore/info_graph.json").status,
            0);
  kill_at_every_moment(cd + bin("audit") + " --root . --json --out .meshlore/audit.json >/dev/null",
                       {dir / "proj/.meshlore/audit.json"});
}

TEST(KilledRun, KeepsEveryLogLineWhole) {
  TempDir dir;
  dir.mkdir("app");
  fs::copy_file(bin("kx"), dir / "app/kx");
  const std::string log = dir / "app/data/action_events.jsonl";
  const std::string meta = "'{\"note\": \"" + std::string(3000, 'x') + "\"}'";
  const std::string one = sh(dir / "app/kx") + " action log --kind edit --summary s --meta " + meta;
  // Many appenders at once, some of them killed.
  meshlore_test::run("pids=; for i in $(seq 40); do " + one + " & pids=\"$pids $!\"; done; sleep 0.05; " +
                     "kill -KILL $pids 2>/dev/null; wait");
  ASSERT_EQ(meshlore_test::run(one).status, 0);
  const std::string text = read_file(log);
  ASSERT_FALSE(text.empty());
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    EXPECT_TRUE(is_json(text.substr(start, end - start))) << "line at byte " << start;
  EXPECT_EQ(start, text.size()) << "the log ends inside a line";
}

bool has_hidden_files(const std::string& folder) { return !meshlore_test::hidden_files(folder).empty(); }

// Sends `sig` to a scanner run as soon as a hidden temporary file shows in
// its output folder, that is while it writes; runs that end before the signal
// comes, or that had begun putting their outputs in place and so finish with
// status 0, are tried again. A run that ends with 128 + the signal leaves
// nothing hidden, and the previous graph and symbol index as they were.
TEST(InterruptedRun, RemovesItsHiddenFilesAndKeepsGraphAndIndexAPair) {
  // Each signal through a real program at least once; every signal at
  // every point is pinned in-process, beside the writers.
  struct Case {
    const char* name;
    const char* program;
    std::vector<std::string> options;
    bool database_before;  // a previous SQLite run left its database
    int sig;
  };
  const Case cases[] = {
      {"mapsmith, JSON store", "mapsmith", {"--force-json"}, false, SIGINT},
      {"mapsmith, first SQLite scan", "mapsmith", {"--force-sqlite"}, false, SIGTERM},
      {"mapsmith, SQLite rescan", "mapsmith", {"--force-sqlite"}, true, SIGHUP},
      {"mapsmith_ast", "mapsmith_ast", {}, false, SIGINT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int sig = c.sig;
    TempDir dir;
    make_project(dir);
    const std::string out = dir / "out";
    std::vector<std::string> argv = {bin(c.program), "--root", "proj", "--out", "out/info_graph.json"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    const std::vector<std::string> json_run = {bin("mapsmith"), "--force-json", "--root", "proj",
                                               "--out",         "out/info_graph.json"};
    ASSERT_EQ(ending_of(start(dir.path(), c.database_before ? argv : json_run)), 0);
    const std::string old_graph = read_file(out + "/info_graph.json");
    const std::string old_index = read_file(out + "/symbol_index.json");
    dir.write("proj/src/added.py", "def added():\n    pass\n");

    int status = 0;
    for (int attempt = 0; attempt < 40 && status != 128 + sig; ++attempt) {
      const pid_t pid = start(dir.path(), argv);
      while (!has_hidden_files(out) && running(pid)) ::usleep(100);
      ::kill(pid, sig);
      status = ending_of(pid);
      ASSERT_TRUE(status == 0 || status == 128 + sig) << "status " << status;
      ASSERT_FALSE(has_hidden_files(out));
      if (status == 0) {
        // Finished before the signal: start again from the previous files.
        dir.write("out/info_graph.json", old_graph);
        dir.write("out/symbol_index.json", old_index);
      }
    }
    ASSERT_EQ(status, 128 + sig) << "no run was caught while it wrote";
    EXPECT_EQ(read_file(out + "/info_graph.json"), old_graph);
    EXPECT_EQ(read_file(out + "/symbol_index.json"), old_index);
  }
}

// Started as nohup starts it, a scanner writes on through a hang-up.
TEST(InterruptedRun, IgnoredHangUpStaysIgnored) {
  TempDir dir;
  make_project(dir);
  const std::string out = dir / "out";
  const pid_t pid =
      start(dir.path(), {bin("mapsmith"), "--force-json", "--root", "proj", "--out", "out/info_graph.json"}, true);
  while (!has_hidden_files(out) && running(pid)) ::usleep(100);
  ::kill(pid, SIGHUP);
  EXPECT_EQ(ending_of(pid), 0);
  EXPECT_TRUE(is_json(read_file(out + "/info_graph.json")));
  EXPECT_TRUE(is_json(read_file(out + "/symbol_index.json")));
  EXPECT_FALSE(has_hidden_files(out));
}

// A file-size limit (in bytes) stands in for a full disk; SIGXFSZ is ignored
// so writes fail with EFBIG as they would with ENOSPC.
std::string starved(const std::string& cd, int bytes, const std::string& command) {
  return cd + "trap '' XFSZ; prlimit --fsize=" + std::to_string(bytes) + " " + command;
}

// Status 1 and one error line, after whatever progress lines the program
// writes on standard error as it goes.
void expect_one_error_line(const RunResult& r, const std::string& program) {
  EXPECT_EQ(r.status, 1) << program << "\n" << r.err;
  int errors = 0;
  std::size_t start = 0;
  for (std::size_t end; (end = r.err.find('\n', start)) != std::string::npos; start = end + 1)
    errors += r.err.compare(start, program.size() + 8, program + ": error:") == 0;
  EXPECT_EQ(errors, 1) << r.err;
  EXPECT_TRUE(r.err.ends_with("\n") && r.err.rfind(program + ": error: ") == r.err.rfind('\n', r.err.size() - 2) + 1)
      << "the error is not the last line:\n" << r.err;
}

TEST(FullDisk, GraphWritersFailWithOneLineAndKeepThePreviousFiles) {
  TempDir dir;
  make_project(dir);
  const std::string cd = "cd " + sh(dir / "proj") + " && ";
  const std::string meta = dir / "proj/.meshlore";
  ASSERT_EQ(meshlore_test::run(cd + bin("mapsmith") + " --force-json --root . --out .meshlore/info_graph.json").status,
            0);
  const std::string graph = read_file(meta + "/info_graph.json");
  const std::string index = read_file(meta + "/symbol_index.json");
  dir.write("proj/src/new.py", "def added():\n    pass\n");

  const struct {
    const char* program;
    const char* args;
  } runs[] = {
      {"mapsmith", " --force-json --root . --out .meshlore/info_graph.json"},
      {"mapsmith_ast", " --root . --out .meshlore/info_graph.json"},
      {"mapsmith", " --force-sqlite --root . --out .meshlore/info_graph.json"},
  };
  for (const auto& run : runs) {
    const RunResult r = meshlore_test::run(starved(cd, 65536, bin(run.program) + run.args));
    expect_one_error_line(r, run.program);
    EXPECT_EQ(read_file(meta + "/info_graph.json"), graph) << run.args;
    EXPECT_EQ(read_file(meta + "/symbol_index.json"), index) << run.args;
    EXPECT_FALSE(has_temp_files(meta)) << run.args;
  }
}

TEST(FullDisk, AuditReportFailsWithOneLineAndKeepsThePreviousReport) {
  TempDir dir;
  make_project(dir);
  const std::string cd = "cd " + sh(dir / "proj") + " && ";
  ASSERT_EQ(meshlore_test::run(cd + bin("mapsmith") + " --force-json --root . --out .meshlore/info_graph.json").status,
            0);
  const std::string report = dir.write("proj/.meshlore/audit.json", "{\"previous\": true}");
  const RunResult r =
      meshlore_test::run(starved(cd, 1024, bin("audit") + " --root . --json --out .meshlore/audit.json"));
  expect_one_error_line(r, "audit");
  EXPECT_EQ(read_file(report), "{\"previous\": true}");
  EXPECT_FALSE(has_temp_files(dir / "proj/.meshlore"));
}

TEST(FullDisk, LogAppendLeavesNoPartLine) {
  TempDir dir;
  dir.mkdir("app");
  fs::copy_file(bin("kx"), dir / "app/kx");
  // The log ends just short of the limit, so the next line would straddle it.
  const std::string line = "{\"ts\": \"" + std::string(989, 'x') + "\"}\n";
  const std::string log = dir.write("app/data/action_events.jsonl", line);
  const RunResult r = meshlore_test::run(starved("", 1024, sh(dir / "app/kx") + " action log --kind edit --summary s"));
  expect_one_error_line(r, "kx action log");
  EXPECT_EQ(read_file(log), line);
}

}  // namespace
