// Interrupts during writes, raised at chosen points inside a child process:
// the child's hidden files go, the files it was replacing stay as they were,
// and it ends with 128 + the signal number.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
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

// Sends `sig` to a thread of its own that lets the signals through, until
// the handler has run there.
void signal_another_thread(int sig) {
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
}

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
         signal_another_thread(sig);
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

// A run that finishes once placing ends at once on a signal until its output
// starts going in place, and from then on finishes, however the signal
// reaches it.
TEST(Interrupt, ARunThatFinishesOncePlacingEndsBeforeItsFirstPlacingAndFinishesFromIt) {
  struct Case {
    const char* name;
    std::function<void(files::AtomicWriter&, int sig)> body;
    int status;  // with the signal number added when not 0
    const char* a_after;
  };
  const Case cases[] = {
      {"before the placing",
       [](files::AtomicWriter& w, int sig) {
         std::raise(sig);
         w.commit();
       },
       128, "old a"},
      // As a pair goes in place: held off before the first rename.
      {"held off on the placing thread",
       [](files::AtomicWriter& w, int sig) {
         const interrupts::Hold hold;
         std::raise(sig);
         w.commit();
       },
       0, "new a"},
      {"taken by another thread while held off",
       [](files::AtomicWriter& w, int sig) {
         const interrupts::Hold hold;
         signal_another_thread(sig);
         w.commit();
       },
       0, "new a"},
      {"after the placing",
       [](files::AtomicWriter& w, int sig) {
         w.commit();
         std::raise(sig);
       },
       0, "new a"},
  };
  for (const Case& c : cases) {
    for (const int sig : kSignals) {
      SCOPED_TRACE(std::string(c.name) + ", signal " + std::to_string(sig));
      TempDir t;
      t.write("a", "old a");
      const int ending = ending_of([&] {
        const interrupts::FinishOncePlacing finish;
        files::AtomicWriter w(t / "a");
        w.write("new a");
        c.body(w, sig);
        t.write("done", "x");
      });
      EXPECT_EQ(ending, c.status ? c.status + sig : 0);
      EXPECT_EQ(read_file(t / "a"), c.a_after);
      EXPECT_EQ(fs::exists(t / "done"), c.status == 0);
      EXPECT_EQ(hidden_files(t.path()), std::vector<std::string>{});
    }
  }
}

// The folders a run makes for its outputs go again when it is interrupted,
// the innermost first, but only those it made and only while they are empty.
TEST(Interrupt, RemovesTheFoldersItMadeOnlyWhileEmpty) {
  struct Case {
    const char* name;
    const char* put_there;  // by someone else, after the folders were made; "" for nothing
    std::vector<const char*> left;
  };
  const Case cases[] = {
      {"left empty", "", {"there"}},
      {"with another's file in the outer one", "there/made/theirs", {"there", "there/made"}},
      {"with another's file in the inner one",
       "there/made/deeper/theirs",
       {"there", "there/made", "there/made/deeper"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    t.mkdir("there");
    EXPECT_EQ(ending_of([&] {
                const files::MadeFolders made(t / "there/made/deeper");
                files::AtomicWriter w(t / "there/made/deeper/graph");
                w.write("partial");
                if (*c.put_there) t.write(c.put_there, "x");
                std::raise(SIGINT);
              }),
              128 + SIGINT);
    std::vector<std::string> folders;
    for (const auto& e : fs::recursive_directory_iterator(t.path()))
      if (e.is_directory()) folders.push_back(fs::relative(e.path(), t.path()).string());
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, std::vector<std::string>(c.left.begin(), c.left.end()));
  }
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
