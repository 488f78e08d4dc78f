// A set of distinct strings that live in a list the caller keeps: the table
// holds only their positions in that list, so a lookup allocates nothing and
// no string is stored twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace corvane::text {

class StringIndex {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  // The position of `key` in the caller's list, npos when it is not there.
  // `key_at(i)` gives the string at position i.
  template <typename KeyAt>
  std::size_t find(std::string_view key, const KeyAt& key_at) const {
    if (slots_.empty()) return npos;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = std::hash<std::string_view>{}(key) & mask; slots_[i] != 0; i = (i + 1) & mask) {
      if (key_at(slots_[i] - 1) == key) return slots_[i] - 1;
    }
    return npos;
  }

  // Records that `key` is at position `at`, unless it is there already:
  // true when it was recorded.
  template <typename KeyAt>
  bool insert(std::string_view key, std::size_t at, const KeyAt& key_at) {
    if (2 * (count_ + 1) > slots_.size()) grow(key_at);
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = std::hash<std::string_view>{}(key) & mask;
    for (; slots_[i] != 0; i = (i + 1) & mask) {
      if (key_at(slots_[i] - 1) == key) return false;
    }
    slots_[i] = static_cast<uint32_t>(at + 1);
    ++count_;
    return true;
  }

  void clear() {
    slots_.clear();
    count_ = 0;
  }

 private:
  // Kept at most half full: the positions are placed again in a table twice as large.
  template <typename KeyAt>
  void grow(const KeyAt& key_at) {
    std::vector<uint32_t> old(std::max<std::size_t>(16, 2 * slots_.size()), 0);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const uint32_t slot : old) {
      if (slot == 0) continue;
      std::size_t i = std::hash<std::string_view>{}(key_at(slot - 1)) & mask;
      while (slots_[i] != 0) i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }

  std::vector<uint32_t> slots_;  // position + 1; 0 marks a free slot
  std::size_t count_ = 0;
};

}  // namespace corvane::text
