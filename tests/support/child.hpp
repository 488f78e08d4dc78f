// Helpers for tests that run code in a child process to watch how it ends
// (signals, _exit) without ending the test program.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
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

// Starts `argv` in `cwd` with a clean signal state, its standard output and
// standard error written to the file `output` (thrown away when none is
// named); with `ignore_hup`, as nohup starts it.
inline pid_t start(const std::string& cwd, std::vector<std::string> argv, bool ignore_hup = false,
                   const std::string& output = "/dev/null") {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (::chdir(cwd.c_str()) != 0 || out < 0) ::_exit(127);
    ::dup2(out, 1);
    ::dup2(out, 2);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (const int sig : {SIGINT, SIGTERM}) std::signal(sig, SIG_DFL);
    std::signal(SIGHUP, ignore_hup ? SIG_IGN : SIG_DFL);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  return pid;
}

// Whether the child `pid` has not ended yet (it is left to be waited for).
inline bool running(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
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
