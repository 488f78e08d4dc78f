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

// Items come to the consumer in order whatever the producers' speeds, and a
// failure ends the run at its item as a plain loop would, for rings from one
// slot per producer up (where producers wait on a full ring most of the time).
TEST(Parallel, ProduceInOrderHandsItemsOverInOrder) {
  struct Item {
    std::size_t index = 0;
    std::size_t producer = 0;
    std::vector<int> reused;  // what the slot held last time stays
  };
  for (const std::size_t producers : {1u, 2u, 5u, 8u})
    for (const std::size_t slots : {1u, 3u, 32u})
      for (const int fail_at : {-1, 0, 37, 299}) {
        const std::size_t n = 300;
        std::vector<std::size_t> seen;
        std::string error;
        try {
          parallel::produce_in_order<Item>(
              n, producers, slots,
              [&](std::size_t p, std::size_t i, Item& item) {
                if (static_cast<int>(i) == fail_at) throw std::runtime_error("item " + std::to_string(i));
                // Uneven work: every seventh item takes far longer.
                volatile std::size_t spin = i % 7 == 0 ? 20000 : 10;
                while (spin > 0) spin = spin - 1;
                item.index = i;
                item.producer = p;
                item.reused.push_back(1);
              },
              [&](std::size_t i, Item& item) {
                EXPECT_EQ(item.index, i);
                EXPECT_LT(item.producer, producers);
                if (static_cast<int>(i) == 150 && fail_at == 299) throw std::runtime_error("consumer at 150");
                seen.push_back(i);
              });
        } catch (const std::runtime_error& e) {
          error = e.what();
        }
        const std::size_t expect_seen = fail_at == 299 ? 150 : fail_at < 0 ? n : static_cast<std::size_t>(fail_at);
        ASSERT_EQ(seen.size(), expect_seen) << producers << " producers, " << slots << " slots";
        for (std::size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], i);
        EXPECT_EQ(error, fail_at < 0 ? "" : fail_at == 299 ? "consumer at 150" : "item " + std::to_string(fail_at));
      }
}

}  // namespace
