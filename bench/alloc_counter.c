/* Counts heap allocations by interposing the C library's allocation functions: the
 * program's own malloc is found before the C library's by every shared library too,
 * so allocations inside OpenCV and libyuv are counted as well as operator new's.
 * Each function forwards to glibc's internal entry (__libc_malloc...). Elsewhere
 * nothing is interposed and the count stays 0. */
#include "alloc_counter.h"

#include <errno.h> /* also defines __GLIBC__ on the GNU C library */
#include <stddef.h>

#if defined(__GLIBC__)

extern void* __libc_malloc(size_t size);
extern void __libc_free(void* block);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* block, size_t size);
extern void* __libc_memalign(size_t alignment, size_t size);
extern void* __libc_valloc(size_t size);
extern void* __libc_pvalloc(size_t size);

static unsigned long long allocations;

static void Count(void) { __atomic_fetch_add(&allocations, 1, __ATOMIC_RELAXED); }

unsigned long long AllocationCount(void) {
    return __atomic_load_n(&allocations, __ATOMIC_RELAXED);
}

int AllocationCountingWorks(void) { return 1; }

void* malloc(size_t size) {
    Count();
    return __libc_malloc(size);
}

void free(void* block) { __libc_free(block); }

void* calloc(size_t count, size_t size) {
    Count();
    return __libc_calloc(count, size);
}

void* realloc(void* block, size_t size) {
    Count();
    return __libc_realloc(block, size);
}

void* memalign(size_t alignment, size_t size) {
    Count();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
    Count();
    return __libc_memalign(alignment, size);
}

void* valloc(size_t size) {
    Count();
    return __libc_valloc(size);
}

void* pvalloc(size_t size) {
    Count();
    return __libc_pvalloc(size);
}

int posix_memalign(void** result, size_t alignment, size_t size) {
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    Count();
    void* block = __libc_memalign(alignment, size);
    if (block == NULL) return ENOMEM;
    *result = block;
    return 0;
}

#else

unsigned long long AllocationCount(void) { return 0; }

int AllocationCountingWorks(void) { return 0; }

#endif
