/* Counts every heap allocation the process makes (malloc and its relatives, which
 * operator new, OpenCV and libyuv all end in), so that a benchmark can report how many
 * allocations one iteration makes. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* Allocations made so far by any thread. Always 0 where counting is not available
 * (AllocationCountingWorks() says which). */
unsigned long long AllocationCount(void);
int AllocationCountingWorks(void);

#ifdef __cplusplus
}
#endif
