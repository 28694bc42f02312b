// The memory allocator the Hub runs with.
//
// The Hub runs for days and now and then reads a large reply (a deck of a
// few hundred slides is megabytes of JSON, parsed into millions of small
// blocks). It runs with jemalloc, which keeps each thread's small blocks in
// runs of pages of their own, so the pages of a large reply's blocks empty
// together once it is done, and whose background thread hands emptied pages
// back to the system a moment later. The resident size therefore settles
// after a large reply without anything on the request path trimming the
// heap, and without settings that only a restart of the program could apply.
//
// The settings are compiled into the programs that link the `hub_allocator`
// object library (quenda, and the benchmarks and tests that serve the API the
// way it does). Sanitized builds keep the sanitizer's own allocator, and link
// no replacement.
#pragma once

namespace hub {

// jemalloc's settings, in its option syntax (MALLOC_CONF, read when the
// program starts, still overrides them):
//   background_thread   purging runs on a thread of jemalloc's own;
//   dirty_decay_ms      a freed page is kept for reuse this long, then purged;
//   muzzy_decay_ms      a purged page goes back to the system at once, so the
//                       resident size falls with it;
//   narenas             one arena for every thread: a large reply's blocks,
//                       parsed on whichever worker thread, then share pages
//                       with the next one's instead of leaving each of many
//                       arenas holding its own partly used pages (with the
//                       default of four per processor the resident size
//                       crept by a tenth over 20 large replies; with one it
//                       stays within the 5 % the memory check allows).
inline constexpr const char* kAllocatorSettings =
    "background_thread:true,dirty_decay_ms:1000,muzzy_decay_ms:0,narenas:1";

}  // namespace hub
