/*
 * The general-heap calls of this process so far, counted by interposing malloc and its family
 * (alloc_count.c).
 */
#ifndef ALLOC_COUNT_H
#define ALLOC_COUNT_H

#include <stdint.h>

/* 1 where the calls are counted (Linux), 0 elsewhere. */
int AllocationsCounted(void);
/* malloc, calloc, realloc, aligned_alloc and posix_memalign calls. */
uint64_t AllocationCount(void);
/* free calls with a block. */
uint64_t FreeCount(void);

#endif /* ALLOC_COUNT_H */
