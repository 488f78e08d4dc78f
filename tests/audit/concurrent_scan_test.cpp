// The audit and the scanner on one graph database at the same time: an audit
// reads the graph of one scan, never the nodes of one and the edges of the
// next, and a scan waits for a reader that holds the database for a moment
// instead of failing with "database is locked".
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/child.hpp"
#include "support/fixture.hpp"

using meshlore_test::bin;
using meshlore_test::ending_of;
using meshlore_test::read_file;
using meshlore_test::run;
using meshlore_test::running;
using meshlore_test::start;
using meshlore_test::TempDir;

namespace {

// Two projects with clearly different graphs, P and Q (Q keeps half of P's
// modules and has one of its own), both scanned into P's output folder in
// turn. Every function is exported and contained in its file, so the audit
// of nodes from one graph with edges from the other reports dead exports
// that neither graph has.
struct TwoProjects {
  TempDir t;
  std::string p = t / "P", q = t / "Q";
  std::string db = p + "/.meshlore/info_graph.db";
  std::string report_of_p, report_of_q;  // the audit's JSON report of each graph alone

  TwoProjects() {
    for (int i = 0; i < 40; ++i) {
      std::string text;
      for (int k = 0; k < 5; ++k)
        text += "def f" + std::to_string(i) + "_" + std::to_string(k) + "(x):\n    return x + 1\n\n";
      t.write("P/pkg/mod" + std::to_string(i) + ".py", text);
      if (i % 2 == 0) t.write("Q/pkg/mod" + std::to_string(i) + ".py", text);
    }
    t.write("Q/only_in_q.py", "def only_in_q():\n    return 42\n");
    scan(q);
    report_of_q = audit();
    scan(p);
    report_of_p = audit();
  }

  std::vector<std::string> scan_args(const std::string& root) const {
    return {bin("mapsmith"), "--force-sqlite", "--root", root, "--out", p + "/.meshlore/info_graph.json"};
  }
  void scan(const std::string& root) const {
    const std::string log = t / "scan.log";
    EXPECT_EQ(ending_of(start(t.path(), scan_args(root), false, log)), 0) << read_file(log);
  }
  std::string audit() const {
    const auto r = run("cd " + p + " && " + bin("audit") + " --root . --no-color");
    EXPECT_EQ(r.status, 0) << r.err;
    return read_file(p + "/.meshlore/audit_report.json");
  }
};

// The reader slots of a database in write-ahead mode: SQLite's Unix build
// has each connection hold a shared lock on one of bytes 123 to 127 of the
// "-shm" file for as long as it reads from one snapshot of the database.
class ReaderSlots {
 public:
  explicit ReaderSlots(const std::string& db) : shm_(db + "-shm") {}
  ~ReaderSlots() {
    if (fd_ >= 0) ::close(fd_);
  }
  ReaderSlots(const ReaderSlots&) = delete;
  ReaderSlots& operator=(const ReaderSlots&) = delete;

  // Whether a process other than this one holds one of them.
  bool taken() {
    if (fd_ < 0 && (fd_ = ::open(shm_.c_str(), O_RDONLY | O_CLOEXEC)) < 0) return false;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 123;
    lock.l_len = 5;
    return ::fcntl(fd_, F_GETLK, &lock) == 0 && lock.l_type == F_RDLCK;
  }

 private:
  std::string shm_;
  int fd_ = -1;
};

}  // namespace

TEST(AuditWhileScanning, AReportIsOfOneGraphWhenAScanCommitsDuringTheRead) {
  TwoProjects g;
  ASSERT_NE(g.report_of_p, g.report_of_q);
  // The audit's first read of the database is of its schema; as its second
  // read begins, the audit is frozen and a scan of Q commits (readers never
  // hold a writer back in write-ahead mode). An audit that reads both tables
  // in the second read reports P's graph; one that reads the edges afresh
  // mixes P's nodes with Q's edges. An audit whose reads were not told apart
  // is run again.
  bool caught = false;
  for (int attempt = 0; attempt < 20 && !caught; ++attempt) {
    const std::string log = g.t / "audit.log";
    const pid_t audit = start(g.p, {bin("audit"), "--root", ".", "--no-color"}, false, log);
    ReaderSlots slots(g.db);
    bool reading = false;
    int reads = 0;
    // Polled without a pause: between two reads the slot is free for
    // microseconds only.
    for (long polls = 0; !caught && (polls % 256 != 0 || running(audit)); ++polls) {
      const bool now = slots.taken();
      if (now && !reading && ++reads == 2) {
        ::kill(audit, SIGSTOP);
        g.scan(g.q);
        ::kill(audit, SIGCONT);
        caught = true;
      }
      reading = now;
    }
    ASSERT_EQ(ending_of(audit), 0) << read_file(log);
  }
  ASSERT_TRUE(caught) << "no audit was caught between two reads";
  const std::string report = read_file(g.p + "/.meshlore/audit_report.json");
  EXPECT_TRUE(report == g.report_of_p || report == g.report_of_q) << "a report of neither graph:\n" << report;
  // The scan went in, and the next audit reads it whole.
  EXPECT_EQ(g.audit(), g.report_of_q);
}

TEST(AuditWhileScanning, AScanWaitsForAReaderThatHoldsTheDatabaseForAMoment) {
  TwoProjects g;
  // A reader holding the database file's exclusive lock, as the last
  // connection to close holds it while it moves the journal into the
  // database (the audit does, after its read).
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open_v2(g.db.c_str(), &reader, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  ASSERT_EQ(
      sqlite3_exec(reader, "PRAGMA locking_mode=EXCLUSIVE; SELECT count(*) FROM nodes", nullptr, nullptr, nullptr),
      SQLITE_OK)
      << sqlite3_errmsg(reader);

  const std::string log = g.t / "scan.log";
  const pid_t scan = start(g.t.path(), g.scan_args(g.q), false, log);
  // Let go a while after the scan has begun: it meets the lock at once.
  while (running(scan) && read_file(log).find("Large repo detected") == std::string::npos) ::usleep(1000);
  ::usleep(500 * 1000);
  sqlite3_close(reader);
  EXPECT_EQ(ending_of(scan), 0) << read_file(log);
  EXPECT_EQ(read_file(log).find("locked"), std::string::npos) << read_file(log);
  EXPECT_EQ(g.audit(), g.report_of_q);
}
