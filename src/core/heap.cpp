#include "core/heap.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace core {

void return_free_heap(std::size_t keep_bytes) {
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
    const struct mallinfo2 held = mallinfo2();
    if (held.fordblks > keep_bytes) malloc_trim(0);
#else
    // Under AddressSanitizer the sanitizer's allocator holds the heap and
    // glibc's is never set up: its first mallinfo2 or malloc_trim would set
    // it up, and several server threads doing that at once crash inside
    // glibc. There is nothing of glibc's to return then.
    static_cast<void>(keep_bytes);
#endif
}

}  // namespace core
