// Work split between the machine's cores. Each caller divides its input into
// parts whose results it puts together in a fixed order, so what a program
// prints never depends on how many threads ran.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvane::parallel {

// The most threads a run takes, whatever is asked or however many cores there
// are. A scan goes no faster than its one writer, which takes the files in
// order, while every reader keeps its own buffers, parser, stack and
// allocator arena: beyond this, threads cost memory and start-up and
// wake-up time and scan no faster.
inline constexpr std::size_t MAX_THREADS = 64;

// What the setting of MESHLORE_THREADS comes to: the thread count and, when
// the value is not a whole number of at least 1 or is above MAX_THREADS, a
// line (without its line feed) that says what is used instead.
struct ThreadSetting {
  std::size_t threads = 1;
  std::string warning;
};

// `value` is MESHLORE_THREADS (null when unset) and `cores` the cores this
// process may run on: a whole number of at least 1 up to MAX_THREADS is taken
// as it is, a larger one is cut to MAX_THREADS, and anything else (unset
// included) gives the cores, at most MAX_THREADS.
ThreadSetting thread_setting(const char* value, std::size_t cores);

// How many threads a run may use, as thread_setting says for this process.
// Its warning goes to standard error the first time there is one, and never
// again in this process, however often and from however many threads this
// is called.
std::size_t thread_count();

// Calls `part(k)` for every k in [0, parts), on up to thread_count() threads
// (the calling one among them), and returns when all have returned. The
// first exception a part throws, in the order of k, is thrown again here once
// every part has ended.
void for_each_part(std::size_t parts, const std::function<void(std::size_t)>& part);

// Starts `threads` threads, thread t running `work(t)`, and returns those
// started. Every thread of the programs is started here. A system that gives
// fewer (std::thread's std::system_error) leaves the work to the ones
// started: fewer than asked may come back, or none, and a caller that cannot
// do without a thread does its work itself or fails. A thread still running
// when it is destroyed is joined then.
std::vector<std::jthread> start_threads(std::size_t threads, const std::function<void(std::size_t)>& work);

// [begin, end) of part k when `n` items are cut into `parts` nearly equal
// runs in order.
inline std::size_t part_begin(std::size_t n, std::size_t parts, std::size_t k) { return n / parts * k + std::min(k, n % parts); }
inline std::size_t part_end(std::size_t n, std::size_t parts, std::size_t k) { return part_begin(n, parts, k + 1); }

namespace detail {

// The bookkeeping of an in-order run: which item a producer takes next, which
// slots of the ring are filled, and how far the consumer has come. Item i
// lives in slot i % slots, so a producer may take item i only once item
// i - slots has been consumed.
class OrderedRing {
 public:
  OrderedRing(std::size_t items, std::size_t slots);
  // The next item to produce, once its slot is free; false when every item
  // is taken or the run is stopping.
  bool claim(std::size_t& item);
  void produced(std::size_t item, std::exception_ptr failure);
  // Waits until `item` is produced; returns how its production failed.
  std::exception_ptr wait_for(std::size_t item);
  void consumed(std::size_t item);
  // Producers take nothing more.
  void stop();

 private:
  struct Slot {
    bool ready = false;
    std::exception_ptr failure;
  };
  std::mutex mutex_;
  std::condition_variable slot_free_, item_ready_;
  std::vector<Slot> slots_;
  std::size_t items_, next_ = 0, done_ = 0;
  std::size_t producers_waiting_ = 0;
  bool stopping_ = false;
};

}  // namespace detail

// Produces items 0..n-1 on `producers` threads and hands each to `consume`
// on the calling thread in order of index, so whatever the consumer writes
// is the same for any number of threads. `produce(p, i, item)` fills `item`
// for index i on producer p (its scratch is the caller's to keep per p);
// items are the `slots` of one ring all producers share, so at most that
// many are produced and not yet consumed, whatever the number of producers
// (more producers than slots leaves the rest waiting). Slots are reused: a
// producer finds there whatever the last item held. With one
// producer, or when the system gives no thread, everything runs on the
// calling thread, one item after another. A failure, in producing or in
// consuming, ends the run at that item and is thrown again here, as a run in
// order would have thrown it.
template <class Item>
void produce_in_order(std::size_t n, std::size_t producers, std::size_t slots,
                      const std::function<void(std::size_t, std::size_t, Item&)>& produce,
                      const std::function<void(std::size_t, Item&)>& consume) {
  const auto one_by_one = [&] {
    Item item{};
    for (std::size_t i = 0; i < n; ++i) {
      produce(0, i, item);
      consume(i, item);
    }
  };
  slots = std::max<std::size_t>(1, slots);
  producers = std::max<std::size_t>(1, std::min({producers, n, slots}));
  if (producers == 1) return one_by_one();
  std::vector<Item> items(slots);
  detail::OrderedRing ring(n, slots);
  std::vector<std::jthread> threads = start_threads(producers, [&](std::size_t p) {
    for (std::size_t i; ring.claim(i);) {
      std::exception_ptr failure;
      try {
        produce(p, i, items[i % slots]);
      } catch (...) {
        failure = std::current_exception();
      }
      ring.produced(i, failure);
    }
  });
  const auto join = [&] {
    ring.stop();
    for (auto& t : threads) t.join();
  };
  if (threads.empty()) return one_by_one();  // no thread to be had
  try {
    for (std::size_t i = 0; i < n; ++i) {
      if (std::exception_ptr failure = ring.wait_for(i)) std::rethrow_exception(failure);
      consume(i, items[i % slots]);
      ring.consumed(i);
    }
  } catch (...) {
    join();
    throw;
  }
  join();
}

}  // namespace corvane::parallel
