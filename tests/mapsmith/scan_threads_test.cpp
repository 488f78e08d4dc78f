// The scanner reads files on as many threads as it is given and writes what
// it found in the walk's order: every byte it writes, in either store, on a
// first scan and on a rescan that reuses the previous graph, is the same for
// one thread and for several.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/fixture.hpp"
#include "support/sqlite_rows.hpp"
#include "support/threads_setting.hpp"

using meshlore_test::read_file;
using meshlore_test::run;
using meshlore_test::TempDir;

namespace {

namespace fs = std::filesystem;

// A project of some 1,300 files in many folders, more than a few batches of
// database rows and more than the readers run ahead of the writer, with
// symbols, relations, repeated edges, a file reached twice through a link,
// and files that are skipped, empty or not UTF-8.
void write_project(const TempDir& t) {
  std::error_code ec;
  fs::remove_all(t / "p", ec);
  for (int d = 0; d < 12; ++d) {
    const std::string dir = "p/pkg" + std::to_string(d) + "/";
    for (int i = 0; i < 100; ++i) {
      const std::string n = std::to_string(i);
      switch (i % 5) {
        case 0:
          t.write(dir + "mod" + n + ".py", "import os\nimport os\nfrom pkg" + std::to_string((d + 1) % 12) +
                                               " import mod" + n + "\n\nclass Store" + n +
                                               ":\n    def load(self):\n        return 1\n\ndef helper_" + n +
                                               "():\n    pass\n");
          break;
        case 1:
          t.write(dir + "view" + n + ".js", "const a = require('./mod" + n + "');\nimport { b } from '../pkg" +
                                                std::to_string(d) + "/view" + n + "';\nexport function render" + n +
                                                "() { return a; }\n");
          break;
        case 2:
          t.write(dir + "unit" + n + ".c", "#include \"unit" + n + ".h\"\n#include <stdio.h>\nstatic int count_" + n +
                                               "(int x) {\n  return x + 1;\n}\nint main(void) { return count_" + n +
                                               "(1); }\n");
          break;
        case 3:
          t.write(dir + "notes" + n + ".md", "# Notes " + n + "\n\nSee [mod](mod" + n + ".py) and [view](view" + n +
                                                 ".js).\n");
          break;
        default:
          t.write(dir + "data" + n + ".json", "{\"n\": " + n + "}\n");
      }
    }
  }
  // Files large, skipped, empty and not UTF-8, among the others.
  std::string big = "def big():\n    pass\n";
  while (big.size() < 200000) big += "# filler line for a file that takes the longest to read\n";
  t.write("p/pkg3/big.py", big);
  t.write("p/pkg5/huge.txt", std::string(300001, 'x'));
  t.write("p/pkg7/empty.py", "");
  t.write("p/pkg9/latin1.py", "def caf\xe9():\n    return '\xff'\n");
  // One file reached twice: its id is that of the file the link names.
  fs::create_symlink(t / "p/pkg0/mod0.py", t / "p/pkg11/link.py", ec);
}

struct Written {
  std::string out;                            // what the run printed
  std::map<std::string, std::string> files;   // every file written, by name
  std::vector<meshlore_test::Row> db;         // the database, when there is one
};

Written scan_once(const std::string& root, const std::string& out_dir, const char* mode) {
  const auto r = run(meshlore_test::bin("mapsmith") + " " + mode + " --root " + root + " --out " + out_dir +
                     "/info_graph.json");
  EXPECT_EQ(r.status, 0) << r.err;
  Written w{r.out, {}, {}};
  for (const auto& entry : fs::directory_iterator(out_dir)) {
    const std::string name = entry.path().filename().string();
    if (name == "info_graph.db") continue;  // its pages may lie apart; its rows may not
    w.files[name] = read_file(entry.path().string());
  }
  if (fs::exists(out_dir + "/info_graph.db")) {
    const std::string db = out_dir + "/info_graph.db";
    for (const char* sql : {"SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY rowid",
                            "SELECT rowid, * FROM nodes ORDER BY rowid", "SELECT rowid, * FROM edges ORDER BY rowid",
                            "SELECT * FROM meta ORDER BY rowid", "PRAGMA journal_mode", "PRAGMA page_size"})
      for (auto& row : meshlore_test::query(db, sql)) w.db.push_back(std::move(row));
  }
  return w;
}

// A first scan, then a rescan after one file changed and one was added,
// into an output folder of their own.
std::vector<Written> scan_twice(const TempDir& t, const char* mode) {
  write_project(t);
  const std::string out_dir = t / "o";
  std::error_code ec;
  fs::remove_all(out_dir, ec);
  std::vector<Written> passes;
  passes.push_back(scan_once(t / "p", out_dir, mode));
  t.write("p/pkg4/mod10.py", "def changed():\n    return 2\n");
  t.write("p/pkg4/added.py", "import sys\n\ndef added():\n    pass\n");
  passes.push_back(scan_once(t / "p", out_dir, mode));
  return passes;
}

TEST(ScanThreads, EveryWrittenByteIsTheSameForAnyNumberOfThreads) {
  for (const char* mode : {"--force-json", "--force-sqlite"}) {
    TempDir t;
    std::vector<Written> one_thread;
    {
      meshlore_test::ThreadsSetting threads("1");
      one_thread = scan_twice(t, mode);
    }
    ASSERT_EQ(one_thread.size(), 2u);
    EXPECT_NE(one_thread[0].out.find("Scanned: 1204 files"), std::string::npos) << one_thread[0].out;
    EXPECT_NE(one_thread[0].files, one_thread[1].files);
    // A count far above the limit runs at the limit, with more readers than
    // the files they may have waiting all together.
    for (const char* count : {"2", "3", "8", "9999"}) {
      meshlore_test::ThreadsSetting threads(count);
      const std::vector<Written> several = scan_twice(t, mode);
      for (std::size_t pass = 0; pass < several.size(); ++pass) {
        SCOPED_TRACE(std::string(mode) + ", " + count + " threads, pass " + std::to_string(pass + 1));
        EXPECT_EQ(several[pass].out, one_thread[pass].out);
        EXPECT_EQ(several[pass].files, one_thread[pass].files);
        EXPECT_EQ(several[pass].db, one_thread[pass].db);
      }
    }
  }
}

// A bad or too large MESHLORE_THREADS is named on standard error in one line,
// once per run however many parts of the run ask for the thread count, and
// the run goes on with what the line says: what it writes is what a run with
// the default (or the limit) writes.
TEST(ScanThreads, ABadSettingIsNamedOnceAndTheRunGoesOn) {
  TempDir t;
  t.write("p/a.py", "import os\n\ndef run():\n    pass\n");
  t.write("p/sub/b.js", "const a = require('../a');\nexport function go() {}\n");
  t.write("p/sub/deeper/c.c", "#include <stdio.h>\nint main(void) { return 0; }\n");
  // A fresh scan into the same folder each time, so that the lines printed
  // and the files written can be compared whole.
  const auto scan_fresh = [&](const char* mode) {
    std::error_code ec;
    fs::remove_all(t / "o", ec);
    const auto r = run(meshlore_test::bin("mapsmith") + " " + mode + " --root " + (t / "p") + " --out " +
                       (t / "o/info_graph.json"));
    return std::make_pair(r, read_file(t / "o/info_graph.json") + read_file(t / "o/symbol_index.json"));
  };
  const struct {
    const char* value;
    const char* said;
  } cases[] = {
      {"0", "is not a whole number of at least 1; using "},
      {"-1", "is not a whole number of at least 1; using "},
      {"abc", "is not a whole number of at least 1; using "},
      {"2.5", "is not a whole number of at least 1; using "},
      {"", "is not a whole number of at least 1; using "},
      {"99999", "is above the limit of "},
  };
  for (const char* mode : {"--force-json", "--force-sqlite"}) {
    meshlore_test::ThreadsSetting unset(nullptr);
    const auto [plain, plain_written] = scan_fresh(mode);
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.err, "");
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(mode) + " MESHLORE_THREADS=" + c.value);
      meshlore_test::ThreadsSetting threads(c.value);
      const auto [r, written] = scan_fresh(mode);
      EXPECT_EQ(r.status, 0);
      const std::string line = std::string("meshlore: MESHLORE_THREADS=") + c.value + " " + c.said;
      EXPECT_EQ(r.err.rfind(line, 0), 0u) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      EXPECT_EQ(r.out, plain.out);
      EXPECT_EQ(written, plain_written);
    }
  }
}

}  // namespace
