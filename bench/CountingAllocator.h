#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace brindlewave::bench {

// Heap allocations made by the calling thread while counting is on. Defined with the global
// operator new of the benchmark executable that includes CountingAllocator.cpp.
struct AllocationCounter {
    static void start();
    // Returns the allocations counted since start().
    static uint64_t stop();
};

} // namespace brindlewave::bench
