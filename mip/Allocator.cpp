// Allocator tuning (see mip/Allocator.h).
#include "mip/Allocator.h"

#include <malloc.h>

#include <mutex>

namespace mip {

void tuneAllocator()
{
  static std::once_flag once;
  std::call_once(once, [] {
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
  });
}

}  // namespace mip
