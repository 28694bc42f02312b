#include "main/allocator.h"

#if defined(HUB_LINKS_JEMALLOC)
// jemalloc looks this variable up when it starts, before main; a definition
// in the program takes the place of the library's empty one.
extern "C" {
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): jemalloc's interface
const char* malloc_conf = hub::kAllocatorSettings;
}
#endif
