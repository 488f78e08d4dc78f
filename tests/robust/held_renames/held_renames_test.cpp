// A scan signalled just before its outputs start going in place, and at the
// first rename that puts one there. Before it, the run ends with 128 + the
// signal number and leaves the output folder as it found it: the previous
// files byte for byte or, for a first scan into a folder the run made, no
// folder at all. From the first rename on it finishes as a complete run: every
// new file in place, its report printed, status 0. The status thus tells what
// was left. To reach each moment exactly, this program replaces rename() and
// fsync() for itself and raises the signal as the chosen call returns; and as
// kx keeps its data folder beside its own program file, readlink() tells kx
// that it stands in a temporary folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "corvane/kx/command.hpp"
#include "corvane/kx/settings.hpp"
#include "corvane/mapsmith/command.hpp"
#include "corvane/mapsmith_ast/command.hpp"
#include "robust/folder_bytes.hpp"
#include "robust/program_child.hpp"
#include "support/child.hpp"
#include "support/fixture.hpp"

namespace {

// A signal raised as the `occurrence`-th successful call of `call` returns,
// on whichever thread made it.
struct Raise {
  const char* call = nullptr;
  int occurrence = 0;
  int sig = 0;
};
Raise planned;
std::atomic<int> seen{0};
int raised_fd = -1;  // one byte per signal raised, so a case never passes without its signal

void returned(const char* call) {
  if (!planned.call || std::strcmp(call, planned.call) != 0 || ++seen != planned.occurrence) return;
  if (::write(raised_fd, "!", 1) != 1) std::abort();
  std::raise(planned.sig);
}

}  // namespace

extern "C" int rename(const char* from, const char* to) noexcept {
  const auto rc = static_cast<int>(::syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
  if (rc == 0) returned("rename");
  return rc;
}

extern "C" int fsync(int fd) {
  const auto rc = static_cast<int>(::syscall(SYS_fsync, fd));
  if (rc == 0) returned("fsync");
  return rc;
}

// Asked for its own program file, this program names one in a folder of the
// temporary folder that only the kx runs make (and the test removes).
extern "C" ssize_t readlink(const char* path, char* buf, size_t size) noexcept {
  if (std::strcmp(path, "/proc/self/exe") != 0)
    return static_cast<ssize_t>(::syscall(SYS_readlinkat, AT_FDCWD, path, buf, size));
  static const std::string stand_in =
      (std::filesystem::temp_directory_path() / ("held_renames_kx." + std::to_string(::getpid())) / "kx").string();
  const std::size_t n = std::min(size, stand_in.size());
  std::memcpy(buf, stand_in.data(), n);
  return static_cast<ssize_t>(n);
}

namespace {

namespace fs = std::filesystem;
using meshlore_test::folder_bytes;
using meshlore_test::hidden_files;
using meshlore_test::read_file;
using meshlore_test::restore_folder;
using meshlore_test::TempDir;

struct Ending {
  int status;
  std::string printed;
  std::size_t raised;  // signals raised
};

Ending run_program(const TempDir& t, int (*program)(int, char**), std::vector<std::string> args,
                   const Raise& raise = {}) {
  const std::string printed = t / "printed", raised = t / "raised";
  const int status = meshlore_test::run_main(program, std::move(args), [&] {
    const int fd = ::open(printed.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 1);
    raised_fd = ::open(raised.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
    planned = raise;
  });
  return {status, read_file(printed), read_file(raised).size()};
}

TEST(InterruptWhileOutputsGoInPlace, StatusTellsWhetherThePreviousOutputsOrTheNewOnesStand) {
  struct Program {
    const char* name;
    int (*main)(int, char**);
    std::vector<std::string> command;  // the program's name and any sub-command
    std::vector<std::string> options;
    int syncs_before_placing;  // the last sync before the first rename, or any sync before a commit
    bool makes_its_folder;
  };
  const Program programs[] = {
      {"mapsmith, JSON store", corvane::mapsmith::main, {"mapsmith"}, {"--force-json"}, 2, true},
      {"mapsmith_ast", corvane::mapsmith_ast::main, {"mapsmith_ast"}, {}, 2, true},
      {"kx scan", corvane::kx::main, {"kx", "scan"}, {}, 1, false},
      {"mapsmith, SQLite store", corvane::mapsmith::main, {"mapsmith"}, {"--force-sqlite"}, 1, true},
  };
  enum Moment { JustBefore, AtTheFirstRename };
  // A database's bytes need not repeat from run to run: its stub and index
  // tell which run made it.
  const auto files_of_a_run = [](std::map<std::string, std::string> files) {
    if (files.count("info_graph.db")) files["info_graph.db"] = "(a database)";
    return files;
  };
  for (const Program& p : programs) {
    for (const bool first_scan : {false, true}) {
      if (first_scan && !p.makes_its_folder) continue;
      SCOPED_TRACE(std::string(p.name) + (first_scan ? ", first scan into a folder it makes" : ", rescan"));
      TempDir t;
      // Two levels made by a first scan, so that both go.
      const std::string made = t / "made", out = first_scan ? made + "/out" : t / "out";
      const auto args_for = [&](const char* project) {
        std::vector<std::string> args = p.command;
        args.insert(args.end(), {"--root", t / project, "--out", out + "/info_graph.json"});
        args.insert(args.end(), p.options.begin(), p.options.end());
        return args;
      };
      t.write("p/app.py", "import os\n\ndef one():\n    return os.getcwd()\n");
      t.write("p/lib/two.py", "from app import one\n\nclass Two:\n    pass\n");
      if (!first_scan) {
        // The previous outputs, of another project.
        t.write("old/main.go", "package main\n\nfunc main() {}\n");
        fs::create_directories(out);
        ASSERT_EQ(run_program(t, p.main, args_for("old")).status, 0);
      }
      const std::map<std::string, std::string> before = folder_bytes(out);
      const auto put_back = [&] {
        if (first_scan) fs::remove_all(made);
        else restore_folder(out, before);
      };

      // What a whole run leaves, and prints.
      const Ending whole = run_program(t, p.main, args_for("p"));
      ASSERT_EQ(whole.status, 0);
      const std::map<std::string, std::string> after = folder_bytes(out);

      for (const Moment moment : {JustBefore, AtTheFirstRename}) {
        for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
          SCOPED_TRACE(std::string(moment == JustBefore ? "just before" : "at") + " the first rename, signal " +
                       std::to_string(sig));
          put_back();
          const Ending ending =
              run_program(t, p.main, args_for("p"),
                          moment == JustBefore ? Raise{"fsync", p.syncs_before_placing, sig} : Raise{"rename", 1, sig});
          ASSERT_EQ(ending.raised, 1u) << "the moment was never reached";
          if (moment == JustBefore) {
            EXPECT_EQ(ending.status, 128 + sig);
            EXPECT_EQ(ending.printed.find("Wrote: "), std::string::npos) << ending.printed;
            if (first_scan) {
              EXPECT_FALSE(fs::exists(made)) << "the folder the run made is left";
            } else {
              // Compared whole, never printed: a database is mostly zeros.
              EXPECT_TRUE(folder_bytes(out) == before) << "the previous outputs changed";
            }
          } else {
            EXPECT_EQ(ending.status, 0);
            EXPECT_EQ(ending.printed, whole.printed);
            EXPECT_TRUE(files_of_a_run(folder_bytes(out)) == files_of_a_run(after))
                << "the new outputs are not all in place";
            EXPECT_EQ(hidden_files(out), std::vector<std::string>{});
          }
        }
      }
    }
  }
  std::error_code ec;
  fs::remove_all(corvane::kx::BASE_DIR(), ec);
}

}  // namespace
