#include "core/heap.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace core {

void return_free_heap(std::size_t keep_bytes) {
#if defined(__GLIBC__)
    const struct mallinfo2 held = mallinfo2();
    if (held.fordblks > keep_bytes) malloc_trim(0);
#else
    static_cast<void>(keep_bytes);
#endif
}

}  // namespace core
