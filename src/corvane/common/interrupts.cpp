#include "corvane/common/interrupts.hpp"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <utility>

namespace corvane::interrupts {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The handler may run at any point of the program and on any thread, so it
// reads the registered paths through atomics alone: no lock, no allocation.
// A slot is taken by its registrar (Writing), shown to the handler (Ready),
// and either given back by its owner or claimed by the handler for good.
enum SlotState : int { Free, Writing, Ready, Claimed };

struct Slot {
  std::atomic<int> state{Free};
  // Set only while Writing, read only once Claimed.
  const char* path = nullptr;
  std::size_t length = 0;
  bool folder = false;
};

// A run holds a handful of temporaries at once (a graph, its index, a
// database and its journals); a path beyond the table is simply not tracked.
constexpr int kSlots = 64;
Slot slots[kSlots];

// The holds, a signal that came during one, and whether the process is
// ending, in one word: a hold that ends and a handler on another thread can
// then never both decide how the process ends.
constexpr uint32_t kHolds = 0xffff;
constexpr int kPendingShift = 16;
constexpr uint32_t kPending = uint32_t{0xff} << kPendingShift;
constexpr uint32_t kEnding = uint32_t{1} << 31;
std::atomic<uint32_t> state{0};

// Whether a run stops by itself (StopOnSignal) or finishes once placing
// (FinishOncePlacing), and how far it is, in one word, so that a signal and
// the commit point can never both win: neither, listening, asked to stop
// (plus the signal), not yet placing, or past its commit point. Nothing
// leaves the last.
constexpr int kNoStop = 0;
constexpr int kListening = 1;
constexpr int kCommitted = 2;
constexpr int kUntilPlaced = 3;
constexpr int kRequested = 256;
std::atomic<int> stop_state{kNoStop};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free);

sigset_t handled_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : kSignals) sigaddset(&set, sig);
  return set;
}

// Another thread is already ending the process.
[[noreturn]] void wait_for_the_end() {
  for (;;) ::pause();
}

[[noreturn]] void remove_and_exit(int sig) {
  // The files first, then the folders that they emptied: a folder made
  // inside another has the longer path, and goes first.
  Slot* folders[kSlots];
  int n = 0;
  for (Slot& slot : slots) {
    int ready = Ready;
    if (!slot.state.compare_exchange_strong(ready, Claimed)) continue;
    if (slot.folder) folders[n++] = &slot;
    else ::unlink(slot.path);
  }
  while (n > 0) {
    int deepest = 0;
    for (int i = 1; i < n; ++i)
      if (folders[i]->length > folders[deepest]->length) deepest = i;
    ::rmdir(folders[deepest]->path);  // only when empty: never what others put there
    folders[deepest] = folders[--n];
  }
  ::_exit(128 + sig);
}

void on_signal(int sig) {
  const int saved_errno = errno;
  int stop = kListening;
  if (stop_state.compare_exchange_strong(stop, kRequested + sig) || (stop != kNoStop && stop != kUntilPlaced)) {
    errno = saved_errno;
    return;  // the run stops by itself, or is stopping, or has committed
  }
  uint32_t s = state.load();
  for (;;) {
    if (s & kEnding) wait_for_the_end();
    if ((s & kHolds) == 0) {
      if (state.compare_exchange_weak(s, kEnding)) remove_and_exit(sig);
    } else if ((s & kPending) != 0 || state.compare_exchange_weak(s, s | (uint32_t(sig) << kPendingShift))) {
      break;  // the last hold to end takes it up
    }
  }
  errno = saved_errno;
}

}  // namespace

void arm() {
  static const bool armed = [] {
    struct sigaction act {};
    act.sa_handler = on_signal;
    act.sa_mask = handled_signals();
    act.sa_flags = SA_RESTART;
    for (const int sig : kSignals) {
      struct sigaction before {};
      if (::sigaction(sig, nullptr, &before) == 0 && !(before.sa_flags & SA_SIGINFO) &&
          before.sa_handler == SIG_IGN)
        continue;
      ::sigaction(sig, &act, nullptr);
    }
    return true;
  }();
  (void)armed;
}

TemporaryPath::TemporaryPath(std::string path, PathKind kind) : path_(std::move(path)) {
  arm();
  for (int i = 0; i < kSlots; ++i) {
    int free = Free;
    if (!slots[i].state.compare_exchange_strong(free, Writing)) continue;
    slots[i].path = path_.c_str();
    slots[i].length = path_.size();
    slots[i].folder = kind == PathKind::Folder;
    slots[i].state.store(Ready);
    slot_ = i;
    return;
  }
}

TemporaryPath::~TemporaryPath() { release(); }

void TemporaryPath::release() {
  if (slot_ < 0) return;
  int ready = Ready;
  // Claimed: a handler on another thread is removing the path and ending the
  // process, and may still be reading the text.
  if (!slots[slot_].state.compare_exchange_strong(ready, Free)) wait_for_the_end();
  slot_ = -1;
}

Hold::Hold() {
  arm();
  const sigset_t set = handled_signals();
  ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
  uint32_t s = state.load();
  for (;;) {
    if (s & kEnding) wait_for_the_end();
    if (state.compare_exchange_weak(s, s + 1)) break;
  }
}

Hold::~Hold() {
  uint32_t s = state.load();
  for (;;) {
    const bool last = (s & kHolds) == 1;
    const uint32_t pending = (s & kPending) >> kPendingShift;
    if (last && pending != 0 && stop_state.load() != kCommitted) {
      if (state.compare_exchange_weak(s, kEnding)) remove_and_exit(static_cast<int>(pending));
    } else if (state.compare_exchange_weak(s, last ? (s - 1) & ~kPending : s - 1)) {
      break;  // a run past its point of no return lets the signal pass
    }
  }
  // A signal that waited, blocked on this thread, is delivered here, and the
  // handler ends the process, or lets it pass once the run has committed.
  ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

Placing::Placing() {
  // Under the hold, so that a signal taken by another thread meanwhile is
  // held for the hold's end, which then finds the run committed.
  int until_placed = kUntilPlaced;
  stop_state.compare_exchange_strong(until_placed, kCommitted);
}

FinishOncePlacing::FinishOncePlacing() {
  arm();
  stop_state.store(kUntilPlaced);
}

FinishOncePlacing::~FinishOncePlacing() {
  int until_placed = kUntilPlaced;
  stop_state.compare_exchange_strong(until_placed, kNoStop);
}

StopOnSignal::StopOnSignal() {
  arm();
  stop_state.store(kListening);
}

StopOnSignal::~StopOnSignal() {
  // A committed run has finished, whatever comes before the process ends.
  if (stop_state.load() != kCommitted) stop_state.store(kNoStop);
}

void StopOnSignal::commit_point() {
  int stop = kListening;
  if (!stop_state.compare_exchange_strong(stop, kCommitted) && stop >= kRequested) throw Stopped{stop - kRequested};
}

int stop_requested() {
  const int stop = stop_state.load(std::memory_order_relaxed);
  return stop >= kRequested ? stop - kRequested : 0;
}

void throw_if_stop_requested() {
  if (const int sig = stop_requested()) throw Stopped{sig};
}

}  // namespace corvane::interrupts
