// A SQLite scan interrupted at the last moment before its database, stub and
// symbol index go in place: by then the rows are all written and the stub and
// index wait on disk under hidden names, yet nothing the previous run left may
// have changed. To stop a run at exactly that point, this program replaces
// pthread_sigmask() for itself and raises the signal as interrupts are about
// to be held off.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "corvane/mapsmith/command.hpp"
#include "robust/program_child.hpp"
#include "support/child.hpp"
#include "support/fixture.hpp"

namespace {

int signal_to_raise = 0;  // none: never

}  // namespace

extern "C" int pthread_sigmask(int how, const sigset_t* set, sigset_t* old) noexcept {
  // Only a hold blocks the interrupt signals.
  if (how == SIG_BLOCK && set && sigismember(set, SIGHUP) == 1 && signal_to_raise != 0) {
    const int sig = signal_to_raise;
    signal_to_raise = 0;
    std::raise(sig);
  }
  return ::syscall(SYS_rt_sigprocmask, how, set, old, _NSIG / 8) == 0 ? 0 : errno;
}

namespace {

using meshlore_test::hidden_files;
using meshlore_test::read_file;
using meshlore_test::TempDir;

// Every row of the graph database's tables, as text.
std::string rows_of(const std::string& db) {
  sqlite3* h = nullptr;
  if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(h);
    return "<cannot open>";
  }
  std::string out;
  for (const char* sql : {"SELECT * FROM nodes ORDER BY rowid", "SELECT * FROM edges ORDER BY rowid",
                          "SELECT * FROM meta ORDER BY rowid"}) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(h, sql, -1, &st, nullptr) != SQLITE_OK) {
      out += "<cannot read>";
      continue;
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
        out.append(p ? p : "<null>").append("|");
      }
      out += "\n";
    }
    sqlite3_finalize(st);
    out += "--\n";
  }
  sqlite3_close(h);
  return out;
}

int run_mapsmith(std::vector<std::string> args, int sig = 0) {
  return meshlore_test::run_main(corvane::mapsmith::main, std::move(args), [&] { signal_to_raise = sig; });
}

TEST(InterruptBeforeTheHold, LeavesThePreviousDatabaseStubAndIndexAsTheyWere) {
  for (const bool database_before : {true, false}) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(database_before ? "rescan" : "first scan") + ", signal " + std::to_string(sig));
      TempDir t;
      t.write("p/a.py", "def one():\n    return 1\n");
      const std::string out = t / "out", db = t / "out/info_graph.db";
      const std::string graph = t / "out/info_graph.json", index = t / "out/symbol_index.json";
      const std::vector<std::string> args = {"mapsmith", "--root", t / "p", "--out", graph, "--force-sqlite"};
      ASSERT_EQ(run_mapsmith(args), 0);
      // A first scan finds the stub and the index of a database since removed.
      if (!database_before) {
        ASSERT_TRUE(std::filesystem::remove(db));
      }
      const std::string old_graph = read_file(graph), old_index = read_file(index);
      const std::string old_db = database_before ? read_file(db) : "";
      const std::string old_rows = database_before ? rows_of(db) : "";
      t.write("p/b.py", "def two():\n    return 2\n");

      EXPECT_EQ(run_mapsmith(args, sig), 128 + sig);
      EXPECT_EQ(hidden_files(out), std::vector<std::string>{});
      EXPECT_EQ(read_file(graph), old_graph);
      EXPECT_EQ(read_file(index), old_index);
      if (database_before) {
        // Compared whole, never printed: the file is mostly zeros.
        EXPECT_TRUE(read_file(db) == old_db) << "the database file was written before the hold";
        EXPECT_EQ(rows_of(db), old_rows) << "the new rows were committed before the hold";
      } else {
        EXPECT_FALSE(std::filesystem::exists(db)) << "the new database took its name before the hold";
      }

      // Uninterrupted, the same run changes all three.
      ASSERT_EQ(run_mapsmith(args), 0);
      EXPECT_NE(read_file(graph), old_graph);
      EXPECT_NE(read_file(index), old_index);
      EXPECT_NE(rows_of(db), old_rows);
    }
  }
}

}  // namespace
