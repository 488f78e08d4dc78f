#include "corvane/common/parallel.hpp"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace corvane::parallel {

namespace {

std::size_t cores_available() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<std::size_t>(std::max(1, CPU_COUNT(&set)));
  return std::max(1u, std::thread::hardware_concurrency());
}

// The value as it can stand in one line: control bytes are shown escaped.
std::string shown(std::string_view value) {
  std::string out;
  for (const char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b != 0x7f) {
      out += c;
      continue;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace

ThreadSetting thread_setting(const char* value, std::size_t cores) {
  const std::size_t fallback = std::clamp<std::size_t>(cores, 1, MAX_THREADS);
  if (!value) return {fallback, {}};
  const std::string_view v(value);
  const auto named = [&] { return "meshlore: MESHLORE_THREADS=" + shown(v); };
  // A whole number: digits only; past MAX_THREADS its size no longer matters.
  bool digits = !v.empty();
  std::size_t n = 0;
  for (const char c : v) {
    if (c < '0' || c > '9') digits = false;
    else n = std::min<std::size_t>(n * 10 + static_cast<std::size_t>(c - '0'), MAX_THREADS + 1);
  }
  if (!digits || n < 1)
    return {fallback, named() + " is not a whole number of at least 1; using " + std::to_string(fallback) +
                          (fallback == cores ? " (the cores available)" : " (the limit)")};
  if (n > MAX_THREADS)
    return {MAX_THREADS, named() + " is above the limit of " + std::to_string(MAX_THREADS) + "; using " +
                             std::to_string(MAX_THREADS)};
  return {n, {}};
}

std::size_t thread_count() {
  ThreadSetting setting = thread_setting(std::getenv("MESHLORE_THREADS"), cores_available());
  static std::atomic<bool> warned{false};
  if (!setting.warning.empty() && !warned.exchange(true)) {
    setting.warning += '\n';
    // One write, so the line is never split by another thread's output.
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, setting.warning.data(), setting.warning.size());
  }
  return setting.threads;
}

std::vector<std::jthread> start_threads(std::size_t threads, const std::function<void(std::size_t)>& work) {
  std::vector<std::jthread> pool;
  pool.reserve(threads);
  for (std::size_t t = 0; t < threads; ++t) {
    try {
      pool.emplace_back(work, t);
    } catch (const std::system_error&) {
      break;  // the system gives no more threads: the ones there share the work
    }
  }
  return pool;
}

void for_each_part(std::size_t parts, const std::function<void(std::size_t)>& part) {
  const std::size_t threads = std::min(parts, thread_count());
  std::vector<std::exception_ptr> failed(parts);
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t k; (k = next.fetch_add(1)) < parts;) {
      try {
        part(k);
      } catch (...) {
        failed[k] = std::current_exception();
      }
    }
  };
  std::vector<std::jthread> pool = start_threads(threads > 0 ? threads - 1 : 0, [&](std::size_t) { work(); });
  work();
  for (auto& t : pool) t.join();
  for (const auto& e : failed)
    if (e) std::rethrow_exception(e);
}

namespace detail {

OrderedRing::OrderedRing(std::size_t items, std::size_t slots) : slots_(slots), items_(items) {}

bool OrderedRing::claim(std::size_t& item) {
  std::unique_lock<std::mutex> lock(mutex_);
  ++producers_waiting_;
  slot_free_.wait(lock, [&] { return stopping_ || next_ >= items_ || next_ < done_ + slots_.size(); });
  --producers_waiting_;
  if (stopping_ || next_ >= items_) return false;
  item = next_++;
  return true;
}

void OrderedRing::produced(std::size_t item, std::exception_ptr failure) {
  bool wanted = false;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    Slot& slot = slots_[item % slots_.size()];
    slot.ready = true;
    slot.failure = std::move(failure);
    wanted = item == done_;
  }
  if (wanted) item_ready_.notify_one();
}

std::exception_ptr OrderedRing::wait_for(std::size_t item) {
  std::unique_lock<std::mutex> lock(mutex_);
  Slot& slot = slots_[item % slots_.size()];
  item_ready_.wait(lock, [&] { return slot.ready; });
  return std::exchange(slot.failure, nullptr);
}

void OrderedRing::consumed(std::size_t item) {
  std::size_t wake = 0;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    slots_[item % slots_.size()].ready = false;
    ++done_;
    // Producers wait only on a full ring. They are woken once an eighth of it
    // is free again rather than one by one, which would cost the consumer a
    // wake-up per item, and only as many as there are free slots: the others
    // would find none and wait again. The consumer never waits for an item
    // nobody may take, since a producer woken here stops taking items only
    // when the ring is full.
    const std::size_t free = done_ + slots_.size() - next_;
    if (producers_waiting_ > 0 && free == std::max<std::size_t>(1, slots_.size() / 8))
      wake = std::min(producers_waiting_, free);
  }
  for (; wake > 0; --wake) slot_free_.notify_one();
}

void OrderedRing::stop() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  slot_free_.notify_all();
}

}  // namespace detail

}  // namespace corvane::parallel
