// The heap's freed memory handed back to the system.
#pragma once

#include <cstddef>

namespace core {

// When the allocator holds more than `keep_bytes` of freed memory, returns
// what it can of it to the system. A long-running process that now and then
// handles a large reply (a whole deck from Google, say) would otherwise keep
// the peak of that work as resident memory, in pieces too scattered for the
// allocator to give back on its own.
void return_free_heap(std::size_t keep_bytes);

}  // namespace core
