/*
 * Counts heap allocations by putting a counting step in front of the C allocator. Normally the
 * allocation functions are defined here and forward to glibc's internal entry points; under
 * AddressSanitizer a hook reports each allocation instead. Both routes end in noteAllocation,
 * which counts only while the calling thread is between startCounting and stopCounting.
 */
#include "tests/support/AllocationCounter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

namespace
{
thread_local bool counting = false;
// Shared by all threads, unlike the flag, so only one thread should count at a time.
std::atomic<int> allocations {0};

void noteAllocation()
{
    if (counting)
        allocations.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

namespace allocationcounter
{
void startCounting()
{
    // Reset before the flag goes up, so the count starts from zero.
    allocations = 0;
    counting = true;
}

int stopCounting()
{
    counting = false;
    return allocations.load();
}
} // namespace allocationcounter

#if defined(__SANITIZE_ADDRESS__)
#define VEXIL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEXIL_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(VEXIL_ADDRESS_SANITIZER)
// AddressSanitizer owns the allocator; it calls this hook on every allocation instead. Declared here:
// gcc's runtime has the function but ships no header for it.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onAllocation)(const volatile void*, size_t),
                                                         void (*onRelease)(const volatile void*));

namespace
{
void onAllocation(const volatile void*, size_t)
{
    noteAllocation();
}

void onRelease(const volatile void*)
{
}

// Initialising this constant installs the hooks during static initialisation.
const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks(onAllocation, onRelease);
} // namespace
#else
// Calling malloc from the replacements would recurse; these glibc names bypass them.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* __libc_memalign(size_t, size_t);

extern "C" {
void* malloc(size_t size)
{
    noteAllocation();
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size)
{
    noteAllocation();
    return __libc_calloc(count, size);
}

void* realloc(void* pointer, size_t size)
{
    // Counts each call once, even if the block is resized in place.
    noteAllocation();
    return __libc_realloc(pointer, size);
}

void* memalign(size_t alignment, size_t size)
{
    noteAllocation();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size)
{
    noteAllocation();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** result, size_t alignment, size_t size)
{
    noteAllocation();
    *result = __libc_memalign(alignment, size);
    // posix_memalign reports failure through its return value.
    return *result != nullptr ? 0 : ENOMEM;
}
}
#endif
