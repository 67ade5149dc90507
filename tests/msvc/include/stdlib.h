/* The part of stdlib.h these programs use, as MSVC declares it over msvcrt.dll. */
#ifndef TORVANE_MSVC_STDLIB_H
#define TORVANE_MSVC_STDLIB_H

__declspec(dllimport) __declspec(noreturn) void __cdecl exit(int _Code);
__declspec(dllimport) __declspec(noreturn) void __cdecl abort(void);

#endif
