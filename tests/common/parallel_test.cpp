#include "corvane/common/parallel.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>
#include "support/threads_setting.hpp"

namespace {

using namespace corvane;

TEST(Parallel, ThreadCountSetting) {
  {
    meshlore_test::ThreadsSetting s("3");
    EXPECT_EQ(parallel::thread_count(), 3u);
  }
  for (const char* bad : {"", "0", "-2", "4x", "99999", " 2"}) {
    meshlore_test::ThreadsSetting s(bad);
    EXPECT_GE(parallel::thread_count(), 1u) << bad;
    meshlore_test::ThreadsSetting unset(nullptr);
    const std::size_t machine = parallel::thread_count();
    meshlore_test::ThreadsSetting again(bad);
    EXPECT_EQ(parallel::thread_count(), machine) << bad;
  }
}

TEST(Parallel, EveryPartRunsOnceAndTheFirstFailureInOrderIsThrown) {
  for (const char* threads : {"1", "4"}) {
    meshlore_test::ThreadsSetting s(threads);
    std::vector<int> runs(50, 0);
    parallel::for_each_part(runs.size(), [&](std::size_t k) { ++runs[k]; });
    EXPECT_EQ(runs, std::vector<int>(50, 1));
    try {
      parallel::for_each_part(20, [](std::size_t k) {
        if (k == 7 || k == 13) throw std::runtime_error("part " + std::to_string(k));
      });
      ADD_FAILURE() << "no failure thrown";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "part 7");
    }
    parallel::for_each_part(0, [](std::size_t) { ADD_FAILURE(); });
  }
}

TEST(Parallel, PartsCoverTheItemsInOrder) {
  for (std::size_t n : {0u, 1u, 7u, 100u})
    for (std::size_t parts : {1u, 3u, 8u}) {
      std::size_t at = 0;
      for (std::size_t k = 0; k < parts; ++k) {
        EXPECT_EQ(parallel::part_begin(n, parts, k), at);
        at = parallel::part_end(n, parts, k);
        EXPECT_LE(at - parallel::part_begin(n, parts, k), n / parts + 1);
      }
      EXPECT_EQ(at, n);
    }
}

}  // namespace
