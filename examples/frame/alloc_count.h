/*
 * The general-heap calls of this process so far: on Linux every one, by interposing malloc and
 * its family; on Windows the program's and torvane.dll's since the first call of a function
 * here, by redirecting their imports of them (alloc_count.c).
 */
#ifndef ALLOC_COUNT_H
#define ALLOC_COUNT_H

#include <stdint.h>

/* 1 where the calls are counted (Linux, Windows), 0 elsewhere. */
int AllocationsCounted(void);
/* What is counted and how, for the report. */
const char* AllocationsCountedAs(void);
/* Allocating calls: malloc, calloc, realloc and the aligned allocations. */
uint64_t AllocationCount(void);
/* free calls with a block. */
uint64_t FreeCount(void);

#endif /* ALLOC_COUNT_H */
