// Runs a program's main function in a child process, for the tests that
// replace a C library function for their whole program to stop a run at an
// exact point.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "support/child.hpp"

namespace meshlore_test {

// Runs `program` with `args` in a child, its output thrown away, after
// `prepare` has run in the child; tells how the child ended.
inline int run_main(int (*program)(int, char**), std::vector<std::string> args,
                    const std::function<void()>& prepare = {}) {
  return ending_of([&] {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    if (prepare) prepare();
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int status = program(static_cast<int>(args.size()), argv.data());
    std::fflush(nullptr);
    ::_exit(status);
  });
}

}  // namespace meshlore_test
