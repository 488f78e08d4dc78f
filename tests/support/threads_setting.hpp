// MESHLORE_THREADS set for the life of a test's scope (unset for nullptr),
// and unset again after: tests run the same work on one thread and on several.
#pragma once

#include <cstdlib>

namespace meshlore_test {

struct ThreadsSetting {
  explicit ThreadsSetting(const char* threads) {
    if (threads) ::setenv("MESHLORE_THREADS", threads, 1);
    else ::unsetenv("MESHLORE_THREADS");
  }
  ~ThreadsSetting() { ::unsetenv("MESHLORE_THREADS"); }
  ThreadsSetting(const ThreadsSetting&) = delete;
  ThreadsSetting& operator=(const ThreadsSetting&) = delete;
};

}  // namespace meshlore_test
