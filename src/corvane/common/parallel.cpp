#include "corvane/common/parallel.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <string_view>
#include <system_error>
#include <thread>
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
  std::vector<std::thread> pool;
  pool.reserve(threads > 0 ? threads - 1 : 0);
  for (std::size_t t = 1; t < threads; ++t) {
    try {
      pool.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // the system gives no more threads: the ones there share the parts
    }
  }
  work();
  for (auto& t : pool) t.join();
  for (const auto& e : failed)
    if (e) std::rethrow_exception(e);
}

}  // namespace corvane::parallel
