#include "corvane/common/parallel.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace corvane::parallel {

std::size_t thread_count() {
  if (const char* env = std::getenv("MESHLORE_THREADS")) {
    const std::string_view v(env);
    std::size_t n = 0;
    bool digits = !v.empty() && v.size() <= 4;
    for (const char c : v) {
      if (c < '0' || c > '9') digits = false;
      else n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    if (digits && n >= 1) return n;
  }
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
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
  std::vector<std::thread> pool = detail::start_threads(threads > 0 ? threads - 1 : 0, [&](std::size_t) { work(); });
  work();
  for (auto& t : pool) t.join();
  for (const auto& e : failed)
    if (e) std::rethrow_exception(e);
}

namespace detail {

std::vector<std::thread> start_threads(std::size_t threads, const std::function<void(std::size_t)>& work) {
  std::vector<std::thread> pool;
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
  bool wake = false;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    slots_[item % slots_.size()].ready = false;
    ++done_;
    // Producers wait only on a full ring. They are woken together once an
    // eighth of it is free again rather than one by one, which would cost
    // the consumer a wake-up per item; the consumer never waits for an item
    // nobody may take, since the ring is wholly free by then.
    wake = producers_waiting_ > 0 && done_ + slots_.size() - next_ == std::max<std::size_t>(1, slots_.size() / 8);
  }
  if (wake) slot_free_.notify_all();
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
