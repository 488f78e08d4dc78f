// Helpers for tests that run code in a child process to watch how it ends
// (signals, _exit) without ending the test program.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace meshlore_test {

// How the child `pid` ended: its exit status, or minus the signal that
// killed it.
inline int ending_of(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// Runs `body` in a child and tells how the child ended; a body that returns
// ends it with 0, one that throws with 99.
inline int ending_of(const std::function<void()>& body) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    try {
      body();
    } catch (...) {
      ::_exit(99);
    }
    ::_exit(0);
  }
  return ending_of(pid);
}

// Names in `folder` that start with a dot (none when it does not exist).
inline std::vector<std::string> hidden_files(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    if (e.path().filename().string().starts_with(".")) names.push_back(e.path().filename().string());
  return names;
}

}  // namespace meshlore_test
