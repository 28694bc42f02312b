// A program that links failing_new.cpp gets an operator new that can be
// told to fail once: the nth allocation from now throws std::bad_alloc,
// every other one is served by malloc. Tests walk that failure through a
// reader to show that running out of memory anywhere inside it comes back
// as the reader's own error and unwinds cleanly (ASan checks the leaks).
#pragma once

#include <cstdint>

namespace hubtest {

// Allocations made through operator new since the program started.
std::uint64_t allocations();

// Makes the nth allocation from now (1 is the next one) throw; 0 disarms.
void fail_allocation(std::uint64_t nth);

// Whether the armed allocation was reached since it was armed.
bool allocation_failed();

}  // namespace hubtest
