// Colour depends on whether standard output is a terminal: run the program
// under a pseudo-terminal and through a pipe.
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/fixture.hpp"

using meshlore_test::run;
using meshlore_test::TempDir;

namespace {

struct PtyResult {
  int status = -1;
  std::string output;  // standard output and standard error, as the terminal saw them
};

PtyResult run_in_pty(const std::string& command) {
  PtyResult r;
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return r;
  if (pid == 0) {
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  char buf[4096];
  while (true) {
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n > 0) {
      r.output.append(buf, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the child side is closed
    }
  }
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

void write_project(const TempDir& t) {
  t.write("p/src/a.ts", "// TODO: colour me\n");
  t.write("p/.meshlore/info_graph.json", R"({"nodes": [{"id": "src/a.ts", "kind": "file"}], "edges": []})");
}

}  // namespace

TEST(AuditTerminal, ColoursOnlyWhenStandardOutputIsATerminal) {
  TempDir t;
  write_project(t);
  const std::string audit = meshlore_test::bin("audit") + " --root " + (t / "p");

  const auto tty = run_in_pty(audit);
  ASSERT_EQ(tty.status, 0) << tty.output;
  EXPECT_NE(tty.output.find("\x1b[1mCorvane Audit \xE2\x80\x94 p\x1b[0m"), std::string::npos) << tty.output;
  EXPECT_NE(tty.output.find("\x1b[2mTODO: colour me\x1b[0m"), std::string::npos);

  const auto plain_tty = run_in_pty(audit + " --no-color");
  ASSERT_EQ(plain_tty.status, 0);
  EXPECT_EQ(plain_tty.output.find('\x1b'), std::string::npos) << plain_tty.output;

  // Standard error on the terminal does not matter: output goes to a pipe.
  const auto piped = run_in_pty(audit + " | cat");
  ASSERT_EQ(piped.status, 0);
  EXPECT_NE(piped.output.find("Corvane Audit \xE2\x80\x94 p"), std::string::npos);
  EXPECT_EQ(piped.output.find('\x1b'), std::string::npos) << piped.output;

  const auto captured = run(audit);
  EXPECT_EQ(captured.out.find('\x1b'), std::string::npos);
}
