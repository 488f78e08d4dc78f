// A log of where the elements of a spooled list lie, for lists of millions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane::mapsmith {

// Where one element's text lies in a spool.
struct Place {
  uint64_t offset;
  uint32_t length;
  uint32_t key_length;
};

// The places of a list's elements, in blocks that never move. One growing
// array of millions of places copied itself at every doubling and took a
// page fault for every fresh page, twice; blocks of huge pages take few.
class PlaceLog {
 public:
  PlaceLog() = default;
  PlaceLog(const PlaceLog&) = delete;
  PlaceLog& operator=(const PlaceLog&) = delete;
  ~PlaceLog();

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const Place& operator[](std::size_t i) const { return blocks_[i / kPerBlock][i % kPerBlock]; }

  void push_back(const Place& p) {
    if (size_ % kPerBlock == 0) blocks_.push_back(allocate());
    blocks_.back()[size_ % kPerBlock] = p;
    ++size_;
  }

 private:
  static constexpr std::size_t kBlockBytes = std::size_t{2} << 20;
  static constexpr std::size_t kPerBlock = kBlockBytes / sizeof(Place);

  static Place* allocate();

  std::vector<Place*> blocks_;
  std::size_t size_ = 0;
};

}  // namespace corvane::mapsmith
