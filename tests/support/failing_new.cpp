/*
 * Replaces the global operator new and delete with malloc and free, counts the requests, and
 * throws std::bad_alloc once when an armed countdown reaches its end.
 */
#include "failing_new.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::uint64_t> counted{0};
std::atomic<std::uint64_t> countdown{0};  // 0: nothing armed
std::atomic<bool> failed{false};

void* allocate(std::size_t size) {
  counted.fetch_add(1, std::memory_order_relaxed);
  std::uint64_t left = countdown.load(std::memory_order_relaxed);
  // Takes one off the countdown, retrying when another thread got there first, so one caller alone
  // sees 1. Armed with 3, the third call throws.
  while (left != 0 && !countdown.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
  }
  if (left == 1) {
    failed.store(true, std::memory_order_relaxed);
    throw std::bad_alloc();
  }
  // malloc(0) may return null, which would pass for running out of memory.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

namespace hubtest {

std::uint64_t allocations() { return counted.load(std::memory_order_relaxed); }

void fail_allocation(std::uint64_t nth) {
  failed.store(false, std::memory_order_relaxed);
  countdown.store(nth, std::memory_order_relaxed);
}

bool allocation_failed() { return failed.load(std::memory_order_relaxed); }

}  // namespace hubtest

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
