// A scan interrupted just after its graph took its place, before the symbol
// index did: the signal waits until the index is in place too, so the two
// always belong to the same run. A SQLite scan has committed its database by
// then, and finishes as a complete run. To stop a run at exactly that point, this
// program replaces rename() for itself and raises the signal from inside it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "corvane/mapsmith/command.hpp"
#include "corvane/mapsmith_ast/command.hpp"
#include "robust/program_child.hpp"
#include "support/child.hpp"
#include "support/fixture.hpp"

namespace {

int renames_before_signal = 0;  // none: never
int signal_to_raise = 0;

}  // namespace

extern "C" int rename(const char* from, const char* to) noexcept {
  const auto rc = static_cast<int>(::syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
  if (rc == 0 && renames_before_signal > 0 && --renames_before_signal == 0) std::raise(signal_to_raise);
  return rc;
}

namespace {

using meshlore_test::hidden_files;
using meshlore_test::read_file;
using meshlore_test::TempDir;

// Runs a program's main in a child, with `sig` raised after the first rename
// when given; tells how the child ended.
int run_main(int (*program)(int, char**), std::vector<std::string> args, int sig = 0) {
  return meshlore_test::run_main(program, std::move(args), [&] {
    renames_before_signal = sig ? 1 : 0;
    signal_to_raise = sig;
  });
}

TEST(InterruptBetweenRenames, GraphAndSymbolIndexStillGoInPlaceTogether) {
  struct Case {
    const char* name;
    int (*program)(int, char**);
    std::vector<std::string> options;
    bool committed;  // the run is past its commit point by its first rename
  };
  const Case cases[] = {
      {"mapsmith, JSON store", corvane::mapsmith::main, {"--force-json"}, false},
      {"mapsmith, SQLite store", corvane::mapsmith::main, {"--force-sqlite"}, true},
      {"mapsmith_ast", corvane::mapsmith_ast::main, {}, false},
  };
  for (const Case& c : cases) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(c.name) + ", signal " + std::to_string(sig));
      TempDir t;
      t.write("p/a.py", "def one():\n    return 1\n");
      std::vector<std::string> args = {c.name, "--root", t / "p", "--out", t / "out/info_graph.json"};
      args.insert(args.end(), c.options.begin(), c.options.end());
      const std::string graph = t / "out/info_graph.json", index = t / "out/symbol_index.json";

      ASSERT_EQ(run_main(c.program, args), 0);
      const std::string old_graph = read_file(graph), old_index = read_file(index);
      t.write("p/b.py", "def two():\n    return 2\n");
      EXPECT_EQ(run_main(c.program, args, sig), c.committed ? 0 : 128 + sig);
      const std::string new_graph = read_file(graph), new_index = read_file(index);
      EXPECT_NE(new_graph, old_graph);
      EXPECT_NE(new_index, old_index) << "the new graph stands beside the old index";
      EXPECT_EQ(hidden_files(t / "out"), std::vector<std::string>{});
      // What stands is what a whole run makes.
      ASSERT_EQ(run_main(c.program, args), 0);
      EXPECT_EQ(read_file(graph), new_graph);
      EXPECT_EQ(read_file(index), new_index);
    }
  }
}

}  // namespace
