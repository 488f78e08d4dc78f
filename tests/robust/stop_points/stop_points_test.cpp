// A SQLite scan asked to stop by a signal at chosen points of its run: before
// its commit point it stops, rolls back and closes the database, and the
// output folder is byte for byte what it was, with no journal, scratch or
// hidden file left; from the commit point on it finishes as a complete run.
// To reach each point exactly, this program replaces sqlite3_exec() (passing
// every statement on to SQLite) and copy_file_range() for itself, and raises
// the signal as the chosen statement or copy starts.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "corvane/mapsmith/command.hpp"
#include "robust/folder_bytes.hpp"
#include "robust/program_child.hpp"
#include "support/child.hpp"
#include "support/fixture.hpp"
#include "support/sqlite_rows.hpp"

namespace {

// A signal raised when the `occurrence`-th statement holding `point` starts
// (or, for "copy_file_range", the `occurrence`-th copy), on whichever thread
// runs it.
struct Raise {
  const char* point;
  int occurrence;
  int sig;
};

constexpr int kMaxRaises = 2;
struct Planned {
  Raise raise{};
  std::atomic<int> seen{0};
};
Planned planned[kMaxRaises];
int raised_fd = -1;  // one byte per signal raised, so a case never passes without its signals

void reached(const char* what) {
  for (Planned& p : planned) {
    if (!p.raise.point || !std::strstr(what, p.raise.point) || ++p.seen != p.raise.occurrence) continue;
    if (::write(raised_fd, "!", 1) != 1) std::abort();
    std::raise(p.raise.sig);
  }
}

}  // namespace

extern "C" int sqlite3_exec(sqlite3* db, const char* sql, int (*callback)(void*, int, char**, char**), void* arg,
                            char** err) {
  using Exec = int (*)(sqlite3*, const char*, int (*)(void*, int, char**, char**), void*, char**);
  static const auto real = reinterpret_cast<Exec>(::dlsym(RTLD_NEXT, "sqlite3_exec"));
  reached(sql);
  return real(db, sql, callback, arg, err);
}

extern "C" ssize_t copy_file_range(int in, off64_t* in_at, int out, off64_t* out_at, size_t length,
                                   unsigned flags) noexcept {
  reached("copy_file_range");
  return ::syscall(SYS_copy_file_range, in, in_at, out, out_at, length, flags);
}

namespace {

namespace fs = std::filesystem;
using meshlore_test::folder_bytes;
using meshlore_test::read_file;
using meshlore_test::restore_folder;
using meshlore_test::TempDir;

std::string rows_of(const std::string& db) {
  std::string out;
  for (const char* sql : {"SELECT * FROM nodes ORDER BY rowid", "SELECT * FROM edges ORDER BY rowid",
                          "SELECT * FROM meta ORDER BY rowid", "PRAGMA integrity_check"}) {
    for (const auto& row : meshlore_test::query(db, sql))
      for (const auto& value : row) out += value + "|";
    out += "\n";
  }
  return out;
}

struct Ending {
  int status;
  std::string printed;
  std::size_t raised;  // signals raised
};

// Runs mapsmith in a child on `threads` threads, raising the signals of
// `raises` at their points.
Ending run_mapsmith(const TempDir& t, std::vector<std::string> args, const char* threads,
                    const std::vector<Raise>& raises = {}) {
  const std::string printed = t / "printed", raised = t / "raised";
  const int status = meshlore_test::run_main(corvane::mapsmith::main, std::move(args), [&] {
    const int fd = ::open(printed.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 1);
    raised_fd = ::open(raised.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
    ::setenv("MESHLORE_THREADS", threads, 1);
    for (std::size_t i = 0; i < raises.size() && i < kMaxRaises; ++i) planned[i].raise = raises[i];
  });
  return {status, read_file(printed), read_file(raised).size()};
}

TEST(StoppedSqliteScan, LeavesTheFolderAsItWasUntilItsCommitPointAndFinishesAfterIt) {
  struct Case {
    const char* name;
    bool rescan;  // else a first scan into an empty folder
    const char* threads;
    std::vector<Raise> raises;
    bool stops;  // else it finishes as a complete run
  };
  // The statements the run executes, in order: the schema, "BEGIN
  // IMMEDIATE", then the walk and the scan; the node indexes ("ON
  // nodes(kind)" a second time); with threads, the edge writer's own index
  // ("ON edges(dst)" a second time) and "COMMIT" (the first one), then the
  // edges taken over; the symbol index copied out; a first scan's hidden
  // database committed ("COMMIT" a second time), or a rescan's transaction
  // (likewise, after the commit point); the edges' scratch database let go.
  const Case cases[] = {
      {"rescan, before the walk", true, "4", {{"BEGIN IMMEDIATE", 1, SIGINT}}, true},
      {"first scan, one thread, before the walk", false, "1", {{"BEGIN IMMEDIATE", 1, SIGHUP}}, true},
      {"rescan, while the node indexes are built", true, "4", {{"ON nodes(kind)", 2, SIGTERM}}, true},
      {"rescan, one thread, while the indexes are built", true, "1", {{"ON nodes(kind)", 2, SIGINT}}, true},
      {"rescan, in the edge writer's index build", true, "4", {{"ON edges(dst)", 2, SIGHUP}}, true},
      {"rescan, while the edges are taken over", true, "4", {{"INSERT INTO main.edges", 1, SIGINT}}, true},
      {"rescan, while the symbol index is written", true, "4", {{"copy_file_range", 1, SIGTERM}}, true},
      {"first scan, as its hidden database commits", false, "4", {{"COMMIT", 2, SIGTERM}}, true},
      {"rescan, a second signal while it rolls back",
       true,
       "4",
       {{"ON nodes(kind)", 2, SIGINT}, {"ROLLBACK", 1, SIGTERM}},
       true},
      {"rescan, at the commit", true, "4", {{"COMMIT", 2, SIGHUP}}, false},
      {"rescan, two signals between the commit and the renames",
       true,
       "4",
       {{"COMMIT", 2, SIGINT}, {"DETACH DATABASE", 1, SIGTERM}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    const std::string out = t / "out";
    fs::create_directories(out);
    const auto args_for = [&](const char* project) {
      return std::vector<std::string>{"mapsmith", "--root", t / project, "--out", out + "/info_graph.json",
                                      "--force-sqlite"};
    };
    if (c.rescan) {
      t.write("old/legacy.py", "def legacy():\n    return 0\n");
      ASSERT_EQ(run_mapsmith(t, args_for("old"), c.threads).status, 0);
    }
    // Enough rows that building an index or copying the edges runs long
    // enough (in SQLite's steps) to be cut short.
    for (int f = 0; f < 60; ++f) {
      std::string text = "import os\nfrom m" + std::to_string((f + 1) % 60) + " import f0\n";
      for (int k = 0; k < 5; ++k) text += "\ndef f" + std::to_string(k) + "():\n    return os.getcwd()\n";
      t.write("p/sub" + std::to_string(f % 3) + "/m" + std::to_string(f) + ".py", text);
    }
    const std::map<std::string, std::string> before = folder_bytes(out);

    // What a whole run makes, and prints.
    const Ending whole = run_mapsmith(t, args_for("p"), c.threads);
    ASSERT_EQ(whole.status, 0);
    const std::string new_stub = read_file(out + "/info_graph.json");
    const std::string new_index = read_file(out + "/symbol_index.json");
    const std::string new_rows = rows_of(out + "/info_graph.db");
    restore_folder(out, before);

    const Ending ending = run_mapsmith(t, args_for("p"), c.threads, c.raises);
    ASSERT_EQ(ending.raised, c.raises.size()) << "a chosen point was never reached";
    if (c.stops) {
      EXPECT_EQ(ending.status, 128 + c.raises.front().sig);
      EXPECT_EQ(ending.printed, "Large repo detected — using SQLite backend (info_graph.db)\n");
      // Compared whole, never printed: the database is mostly zeros.
      const auto after = folder_bytes(out);
      EXPECT_TRUE(after == before) << "the folder changed; it holds " << after.size() << " entries, it held "
                                   << before.size();
      for (const auto& [name, bytes] : after) EXPECT_TRUE(before.count(name)) << "left behind: " << name;
    } else {
      EXPECT_EQ(ending.status, 0);
      EXPECT_EQ(ending.printed, whole.printed);
      std::vector<std::string> names;
      for (const auto& [name, bytes] : folder_bytes(out)) names.push_back(name);
      EXPECT_EQ(names, (std::vector<std::string>{"info_graph.db", "info_graph.json", "symbol_index.json"}));
      EXPECT_EQ(read_file(out + "/info_graph.json"), new_stub);
      EXPECT_EQ(read_file(out + "/symbol_index.json"), new_index);
      EXPECT_EQ(rows_of(out + "/info_graph.db"), new_rows);
    }
  }
}

}  // namespace
