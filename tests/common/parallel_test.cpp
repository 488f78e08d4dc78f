/*
 * Checks how many threads the parallel helpers choose, how they split work into parts, and how
 * they hand items from several producers to one consumer. Thread counts are tested through the
 * environment setting and through a function that takes the value and core count directly. The
 * work tests run the same callbacks with few and many threads, and compare results and thrown
 * errors with what a plain loop in index order would give.
 */
#include "corvane/common/parallel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>
#include "support/threads_setting.hpp"

namespace {

using namespace corvane;

// The braces end each ThreadsSetting before the next one is made.
TEST(Parallel, ThreadCountSetting) {
  {
    meshlore_test::ThreadsSetting s("3");
    EXPECT_EQ(parallel::thread_count(), 3u);
  }
  {
    meshlore_test::ThreadsSetting s("99999");
    EXPECT_EQ(parallel::thread_count(), parallel::MAX_THREADS);
  }
  // For each refused value the count must equal the count with no setting at all. The three
  // settings overlap within one round and are destroyed in reverse order, newest first.
  for (const char* bad : {"", "0", "-2", "4x", " 2"}) {
    meshlore_test::ThreadsSetting s(bad);
    EXPECT_GE(parallel::thread_count(), 1u) << bad;
    meshlore_test::ThreadsSetting unset(nullptr);
    const std::size_t machine = parallel::thread_count();
    meshlore_test::ThreadsSetting again(bad);
    EXPECT_EQ(parallel::thread_count(), machine) << bad;
  }
}

// What each value of MESHLORE_THREADS comes to, and the one line that says
// so when it is not taken as it stands.
TEST(Parallel, ThreadSettingValues) {
  const std::string limit = std::to_string(parallel::MAX_THREADS);
  const std::string above_limit = std::to_string(parallel::MAX_THREADS + 1);
  const std::string not_whole = " is not a whole number of at least 1; using ";
  const std::string above = " is above the limit of " + limit + "; using " + limit;
  // The core count is part of the row, so results do not depend on the machine running the test.
  // value may point into limit or above_limit, which therefore have to outlive the table.
  struct Case {
    const char* value;
    std::size_t cores;
    std::size_t threads;
    std::string warning;
  };
  // A valid value may exceed the cores (20 threads on 8) and is cut only at MAX_THREADS; the cores
  // count only when the value is absent or refused. The cut is silent when nothing was set. The
  // line feed in "4\n5" is shown as \x0a, which keeps the warning on one line. The rows need
  // MAX_THREADS to be at least 20 and no more than 1000.
  const Case cases[] = {
      {nullptr, 8, 8, ""},
      {nullptr, 1, 1, ""},
      {nullptr, 1000, parallel::MAX_THREADS, ""},  // a machine with more cores than pay
      {"1", 8, 1, ""},
      {"3", 8, 3, ""},
      {"20", 8, 20, ""},
      {"007", 8, 7, ""},
      {limit.c_str(), 8, parallel::MAX_THREADS, ""},
      {"0", 8, 8, "meshlore: MESHLORE_THREADS=0" + not_whole + "8 (the cores available)"},
      {"-1", 8, 8, "meshlore: MESHLORE_THREADS=-1" + not_whole + "8 (the cores available)"},
      {"abc", 8, 8, "meshlore: MESHLORE_THREADS=abc" + not_whole + "8 (the cores available)"},
      {"2.5", 8, 8, "meshlore: MESHLORE_THREADS=2.5" + not_whole + "8 (the cores available)"},
      {"", 8, 8, "meshlore: MESHLORE_THREADS=" + not_whole + "8 (the cores available)"},
      {"00", 2, 2, "meshlore: MESHLORE_THREADS=00" + not_whole + "2 (the cores available)"},
      {" 2", 8, 8, "meshlore: MESHLORE_THREADS= 2" + not_whole + "8 (the cores available)"},
      {"+3", 8, 8, "meshlore: MESHLORE_THREADS=+3" + not_whole + "8 (the cores available)"},
      {"1e3", 8, 8, "meshlore: MESHLORE_THREADS=1e3" + not_whole + "8 (the cores available)"},
      {"4\n5", 8, 8, "meshlore: MESHLORE_THREADS=4\\x0a5" + not_whole + "8 (the cores available)"},
      {"abc", 1000, parallel::MAX_THREADS, "meshlore: MESHLORE_THREADS=abc" + not_whole + limit + " (the limit)"},
      {above_limit.c_str(), 8, parallel::MAX_THREADS, "meshlore: MESHLORE_THREADS=" + above_limit + above},
      {"9999", 8, parallel::MAX_THREADS, "meshlore: MESHLORE_THREADS=9999" + above},
      {"99999", 8, parallel::MAX_THREADS, "meshlore: MESHLORE_THREADS=99999" + above},
      // Past what any integer holds: still a whole number, still cut.
      {"184467440737095516160000", 2, parallel::MAX_THREADS,
       "meshlore: MESHLORE_THREADS=184467440737095516160000" + above},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    const parallel::ThreadSetting got = parallel::thread_setting(c.value, c.cores);
    EXPECT_EQ(got.threads, c.threads);
    EXPECT_EQ(got.warning, c.warning);
  }
}

TEST(Parallel, EveryPartRunsOnceAndTheFirstFailureInOrderIsThrown) {
  for (const char* threads : {"1", "4"}) {
    meshlore_test::ThreadsSetting s(threads);
    // The parts may run at once, yet the plain ints need no lock because each part touches only
    // its own element.
    std::vector<int> runs(50, 0);
    parallel::for_each_part(runs.size(), [&](std::size_t k) { ++runs[k]; });
    EXPECT_EQ(runs, std::vector<int>(50, 1));
    try {
      parallel::for_each_part(20, [](std::size_t k) {
        // With four threads part 13 may fail before part 7 does; the caller must still get the
        // failure with the lowest index.
        if (k == 7 || k == 13) throw std::runtime_error("part " + std::to_string(k));
      });
      ADD_FAILURE() << "no failure thrown";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "part 7");
    }
    // With no parts the callback must not run at all.
    parallel::for_each_part(0, [](std::size_t) { ADD_FAILURE(); });
  }
}

TEST(Parallel, PartsCoverTheItemsInOrder) {
  for (std::size_t n : {0u, 1u, 7u, 100u})
    for (std::size_t parts : {1u, 3u, 8u}) {
      // Holds the end of the previous part, so the checks rule out gaps and overlaps.
      std::size_t at = 0;
      for (std::size_t k = 0; k < parts; ++k) {
        EXPECT_EQ(parallel::part_begin(n, parts, k), at);
        at = parallel::part_end(n, parts, k);
        // Keeps the split even: 7 items in 3 parts allow at most 7 / 3 + 1 = 3 per part, and 1
        // item in 8 parts at most 1, which leaves seven parts empty.
        EXPECT_LE(at - parallel::part_begin(n, parts, k), n / parts + 1);
      }
      EXPECT_EQ(at, n);
    }
}

// Items come to the consumer in order whatever the producers' speeds, and a
// failure ends the run at its item as a plain loop would, for rings from one
// slot up, fewer slots than producers among them (where producers wait on a
// full ring most of the time). However many producers there are, no more
// items than the ring's slots are ever produced and not yet consumed.
TEST(Parallel, ProduceInOrderHandsItemsOverInOrder) {
  // One ring slot's content. The producer stamps it with its item and its own number, so the
  // consumer can tell whether it was handed the right slot.
  struct Item {
    std::size_t index = 0;
    std::size_t producer = 0;
    std::vector<int> reused;  // what the slot held last time stays
  };
  for (const std::size_t producers : {1u, 2u, 5u, 8u})
    for (const std::size_t slots : {1u, 3u, 6u, 32u, 256u})
      for (const int fail_at : {-1, 0, 37, 299}) {
        const std::size_t n = 300;
        // Filled without a lock, which relies on the consumer's calls not overlapping.
        std::vector<std::size_t> seen;
        std::string error;
        std::atomic<std::size_t> in_flight{0}, most_in_flight{0};
        try {
          parallel::produce_in_order<Item>(
              n, producers, slots,
              [&](std::size_t p, std::size_t i, Item& item) {
                // Counted before the work starts, so an item still being produced takes up a slot
                // too.
                const std::size_t now = in_flight.fetch_add(1) + 1;
                // Raises the recorded maximum without a lock. A failed exchange reloads most: if
                // now is 5 and another thread has just stored 6, most becomes 6 and the loop ends.
                for (std::size_t most = most_in_flight.load();
                     now > most && !most_in_flight.compare_exchange_weak(most, now);) {
                }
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
                // With 256 slots, item 299 may already have failed in a producer while 150 is
                // being consumed, since the ring can reach up to item 405. With 32 slots it
                // reaches 181 at most.
                if (static_cast<int>(i) == 150 && fail_at == 299) throw std::runtime_error("consumer at 150");
                seen.push_back(i);
                // Lowered before the consumer returns, while the slot is still in use; lowering it
                // later could count the slot's next item on top of this one and break the bound.
                in_flight.fetch_sub(1);
              });
        } catch (const std::runtime_error& e) {
          error = e.what();
        }
        // The failing item itself is not seen: failing at 37 leaves items 0 to 36, and the
        // consumer's throw at 150 leaves 0 to 149.
        const std::size_t expect_seen = fail_at == 299 ? 150 : fail_at < 0 ? n : static_cast<std::size_t>(fail_at);
        ASSERT_EQ(seen.size(), expect_seen) << producers << " producers, " << slots << " slots";
        for (std::size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], i);
        EXPECT_LE(most_in_flight.load(), slots) << producers << " producers";
        EXPECT_EQ(error, fail_at < 0 ? "" : fail_at == 299 ? "consumer at 150" : "item " + std::to_string(fail_at));
      }
}

}  // namespace
