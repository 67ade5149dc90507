// A second name for a function, defined as an alias of the first: one function, one address.
// The alias attribute names its target as the assembler does, and on 32-bit Windows a stdcall
// function's name carries its argument bytes (QBHGetMaxBucketNum@4).
#pragma once

#if defined(_WIN32) && defined(__i386__)
#define TORVANE_ALIAS_OF(name, bytes) __attribute__((alias(#name "@" #bytes)))
#else
#define TORVANE_ALIAS_OF(name, bytes) __attribute__((alias(#name)))
#endif
