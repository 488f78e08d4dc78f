/*
 * Maps and unmaps the fixed-size blocks that hold a log's places, taking them straight from the
 * kernel.
 */
#include "corvane/mapsmith/graph_format/place_log.hpp"

#include <sys/mman.h>

#include <new>

namespace corvane::mapsmith {

PlaceLog::~PlaceLog() {
  for (Place* b : blocks_) ::munmap(b, kBlockBytes);
}

Place* PlaceLog::allocate() {
  void* p = ::mmap(nullptr, kBlockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // mmap signals failure with MAP_FAILED, not with null.
  if (p == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  ::madvise(p, kBlockBytes, MADV_HUGEPAGE);
#endif
  return static_cast<Place*>(p);
}

}  // namespace corvane::mapsmith
