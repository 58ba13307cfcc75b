/*
 * Replaces the global operator new and delete with versions over malloc and free, and counts
 * allocations between start() and stop(). The flag and the count are both thread_local, so only
 * the thread that called start() is counted and no lock or atomic is needed.
 */
#include "CountingAllocator.h"

#include <cstdlib>
#include <new>

namespace {

thread_local bool isCounting = false;
thread_local uint64_t allocations = 0;

void* allocate(std::size_t size) {
    if (isCounting) {
        ++allocations;
    }
    // malloc(0) may return null without having failed, so a zero size asks for one byte; a null
    // here then means that memory ran out.
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
// The forms that do not throw as well, so that every delete below frees what malloc gave (a
// sanitizer's own nothrow new would not).
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (isCounting) {
        ++allocations;
    }
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace brindlewave::bench {

void AllocationCounter::start() {
    allocations = 0;
    isCounting = true;
}

// The total stays readable until the next start() sets it back to 0.
uint64_t AllocationCounter::stop() {
    isCounting = false;
    return allocations;
}

} // namespace brindlewave::bench
