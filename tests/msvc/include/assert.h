/* assert.h as MSVC declares it for C: assert over msvcrt's _assert, and static_assert in C11. */
#ifndef TORVANE_MSVC_ASSERT_H
#define TORVANE_MSVC_ASSERT_H

#ifdef NDEBUG
#define assert(expression) ((void)0)
#else
__declspec(dllimport) void __cdecl _assert(char const* _Message, char const* _File, unsigned _Line);
#define assert(expression) (void)((!!(expression)) || (_assert(#expression, __FILE__, (unsigned)(__LINE__)), 0))
#endif

#if !defined(__cplusplus) && !defined(static_assert)
#define static_assert _Static_assert
#endif

#endif
