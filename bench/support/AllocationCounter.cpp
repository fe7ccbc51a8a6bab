#include "bench/support/AllocationCounter.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long long> allocations{0};

} // namespace

long long AllocationCount()
{
    return allocations.load(std::memory_order_relaxed);
}

// Qt's strings, lists and images take their memory from malloc, not operator new: with glibc the
// program's own malloc family replaces the library's for every shared library too, so both are
// counted. Sanitizer builds keep their own allocator and count only operator new.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KESTRIN_COUNT_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KESTRIN_COUNT_MALLOC 0
#endif
#endif
#if !defined(KESTRIN_COUNT_MALLOC) && defined(__GLIBC__)
#define KESTRIN_COUNT_MALLOC 1
#endif

#ifndef KESTRIN_COUNT_MALLOC
#define KESTRIN_COUNT_MALLOC 0
#endif

#if KESTRIN_COUNT_MALLOC

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* p);

void* malloc(size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}

// A growing string or list reallocates; each call counts, whether or not the block moves.
void* realloc(void* p, size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, size);
}

void* memalign(size_t alignment, size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size)
{
    return memalign(alignment, size);
}

int posix_memalign(void** p, size_t alignment, size_t size)
{
    *p = memalign(alignment, size);
    return *p || size == 0 ? 0 : ENOMEM;
}

void free(void* p)
{
    __libc_free(p);
}
}

#endif

void* operator new(std::size_t size)
{
#if !KESTRIN_COUNT_MALLOC
    allocations.fetch_add(1, std::memory_order_relaxed);
#endif
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
    return operator new(size);
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
