// Work split between the machine's cores. Each caller divides its input into
// parts whose results it puts together in a fixed order, so what a program
// prints never depends on how many threads ran.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>

namespace corvane::parallel {

// How many threads a run may use: MESHLORE_THREADS when it is a whole number
// from 1 up, else the cores this process may run on (at least 1).
std::size_t thread_count();

// Calls `part(k)` for every k in [0, parts), on up to thread_count() threads
// (the calling one among them), and returns when all have returned. The
// first exception a part throws, in the order of k, is thrown again here once
// every part has ended.
void for_each_part(std::size_t parts, const std::function<void(std::size_t)>& part);

// [begin, end) of part k when `n` items are cut into `parts` nearly equal
// runs in order.
inline std::size_t part_begin(std::size_t n, std::size_t parts, std::size_t k) { return n / parts * k + std::min(k, n % parts); }
inline std::size_t part_end(std::size_t n, std::size_t parts, std::size_t k) { return part_begin(n, parts, k + 1); }

}  // namespace corvane::parallel
