// How the library's own symbols are named and seen at link time.
#pragma once

// A second name for a function, defined as an alias of the first: one function, one address.
// The alias attribute names its target as the assembler does, and on 32-bit Windows a stdcall
// function's name carries its argument bytes (QBHGetMaxBucketNum@4).
#if defined(_WIN32) && defined(__i386__) && defined(__clang__)
// clang takes the whole assembler name, marked (\001) as final: "_QBHGetMaxBucketNum@4".
#define TORVANE_ALIAS_OF(name, bytes) __attribute__((alias("\001_" #name "@" #bytes)))
#elif defined(_WIN32) && defined(__i386__)
#define TORVANE_ALIAS_OF(name, bytes) __attribute__((alias(#name "@" #bytes)))
#else
#define TORVANE_ALIAS_OF(name, bytes) __attribute__((alias(#name)))
#endif

// A symbol with external linkage that the shared library does not export. Visibility is an
// ELF notion; a DLL exports what its module definition names, so there it is empty.
#if defined(_WIN32)
#define TORVANE_HIDDEN
#else
#define TORVANE_HIDDEN __attribute__((visibility("hidden")))
#endif
