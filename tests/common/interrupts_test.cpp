// Interrupts during writes, raised at chosen points inside a child process:
// the child's hidden files go, the files it was replacing stay as they were,
// and it ends with 128 + the signal number.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "corvane/common/files.hpp"
#include "corvane/common/interrupts.hpp"
#include "support/child.hpp"
#include "support/fixture.hpp"

namespace {

namespace fs = std::filesystem;
namespace files = corvane::files;
namespace interrupts = corvane::interrupts;
using meshlore_test::ending_of;
using meshlore_test::hidden_files;
using meshlore_test::read_file;
using meshlore_test::TempDir;

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

TEST(Interrupt, DuringAWriteRemovesItsHiddenFilesAndKeepsThePreviousOnes) {
  struct Case {
    const char* name;
    std::function<void(const TempDir&, int sig)> body;
    const char* a_after;  // "a" starts as "old a", "b" as "old b"
    const char* b_after;
  };
  const Case cases[] = {
      {"while a file is written",
       [](const TempDir& t, int sig) {
         files::AtomicWriter w(t / "a");
         w.write("new a, first part");
         std::raise(sig);
         w.write(", second part");
         w.commit();
       },
       "old a", "old b"},
      {"after one file took its place, while the next one is written",
       [](const TempDir& t, int sig) {
         files::write_atomic(t / "a", "new a");
         files::AtomicWriter w(t / "b");
         w.write("new b");
         std::raise(sig);
         w.commit();
       },
       "new a", "old b"},
      {"with several writers open, one of them through a link",
       [](const TempDir& t, int sig) {
         fs::create_symlink("a", t / "link");
         files::AtomicWriter through_link(t / "link");
         files::AtomicWriter other(t / "b");
         through_link.write("new a");
         other.write("new b");
         std::raise(sig);
         through_link.commit();
       },
       "old a", "old b"},
      {"while the second file of a pair is written",
       [](const TempDir& t, int sig) {
         files::write_pair(
             t / "a", [](files::AtomicWriter& f) { f.write("new a"); }, t / "b",
             [&](files::AtomicWriter& f) {
               f.write("new b");
               std::raise(sig);
             });
       },
       "old a", "old b"},
  };
  for (const Case& c : cases) {
    for (const int sig : kSignals) {
      SCOPED_TRACE(std::string(c.name) + ", signal " + std::to_string(sig));
      TempDir t;
      t.write("a", "old a");
      t.write("b", "old b");
      EXPECT_EQ(ending_of([&] { c.body(t, sig); }), 128 + sig);
      EXPECT_EQ(read_file(t / "a"), c.a_after);
      EXPECT_EQ(read_file(t / "b"), c.b_after);
      EXPECT_EQ(hidden_files(t.path()), std::vector<std::string>{});
    }
  }
}

TEST(Interrupt, AHoldDefersTheEndUntilItsWorkIsDone) {
  struct Case {
    const char* name;
    std::function<void(int sig, const std::function<void()>& work)> body;
  };
  const Case cases[] = {
      {"raised on the holding thread",
       [](int sig, const std::function<void()>& work) {
         interrupts::Hold hold;
         std::raise(sig);
         work();
       }},
      {"raised inside a nested hold",
       [](int sig, const std::function<void()>& work) {
         interrupts::Hold outer;
         {
           interrupts::Hold inner;
           std::raise(sig);
         }
         work();
       }},
      // Taken by the handler on a thread that does not hold the signals off:
      // it must leave the ending to the hold.
      {"delivered to another thread",
       [](int sig, const std::function<void()>& work) {
         interrupts::Hold hold;
         std::atomic<bool> handled{false};
         pthread_t other;
         const auto wait_for_signal = [](void* flag) -> void* {
           sigset_t none;
           sigemptyset(&none);
           pthread_sigmask(SIG_SETMASK, &none, nullptr);
           ::pause();  // returns once the handler has run here
           static_cast<std::atomic<bool>*>(flag)->store(true);
           return nullptr;
         };
         if (pthread_create(&other, nullptr, wait_for_signal, &handled) != 0) throw std::runtime_error("no thread");
         while (pthread_kill(other, sig) == 0 && !handled.load()) ::usleep(1000);
         pthread_join(other, nullptr);
         work();
       }},
  };
  for (const Case& c : cases) {
    for (const int sig : kSignals) {
      SCOPED_TRACE(std::string(c.name) + ", signal " + std::to_string(sig));
      TempDir t;
      const std::string temporary = t / ".made-before-the-hold";
      const int ending = ending_of([&] {
        interrupts::TemporaryPath registered(temporary);
        t.write(".made-before-the-hold", "x");
        c.body(sig, [&] { t.write("done", "x"); });
      });
      EXPECT_EQ(ending, 128 + sig);
      EXPECT_TRUE(fs::exists(t / "done")) << "the end came before the held work";
      EXPECT_FALSE(fs::exists(temporary));
    }
  }
}

TEST(Interrupt, ReleasedPathsAreLeftAlone) {
  TempDir t;
  EXPECT_EQ(ending_of([&] {
              interrupts::TemporaryPath kept(t / "kept");
              t.write("kept", "mine now");
              kept.release();
              interrupts::TemporaryPath dropped(t / "dropped");
              t.write("dropped", "x");
              std::raise(SIGTERM);
            }),
            128 + SIGTERM);
  EXPECT_EQ(read_file(t / "kept"), "mine now");
  EXPECT_FALSE(fs::exists(t / "dropped"));
}

// A pair whose second file cannot be written still puts the first in place
// and reports the second's error; nothing hidden is left in any case.
TEST(WritePair, FailuresKeepTheFirstFileWhenItIsWhole) {
  struct Case {
    const char* name;
    bool first_fails;
    bool second_fails;
    bool second_is_folder;
    const char* a_after;
    const char* b_after;
  };
  const Case cases[] = {
      {"both written", false, false, false, "new a", "new b"},
      {"first cannot be written", true, false, false, "old a", "old b"},
      {"second cannot be written", false, true, false, "new a", "old b"},
      {"second is a folder", false, false, true, "new a", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    t.write("a", "old a");
    if (c.second_is_folder) t.mkdir("b");
    else t.write("b", "old b");
    const auto write = [](const char* text, bool fails) {
      return [=](files::AtomicWriter& f) {
        f.write(text);
        if (fails) throw std::runtime_error("cannot make it");
      };
    };
    const bool fails = c.first_fails || c.second_fails || c.second_is_folder;
    bool thrown = false;
    try {
      files::write_pair(t / "a", write("new a", c.first_fails), t / "b", write("new b", c.second_fails));
    } catch (const std::runtime_error&) {
      thrown = true;
    }
    EXPECT_EQ(thrown, fails);
    EXPECT_EQ(read_file(t / "a"), c.a_after);
    if (!c.second_is_folder) {
      EXPECT_EQ(read_file(t / "b"), c.b_after);
    }
    EXPECT_EQ(hidden_files(t.path()), std::vector<std::string>{});
  }
}

}  // namespace
