/* The part of string.h these programs use, as MSVC declares it over msvcrt.dll. The compiler
   may call memset and memcpy itself, so they come through the import library's thunks too. */
#ifndef TORVANE_MSVC_STRING_H
#define TORVANE_MSVC_STRING_H

#include <stddef.h>

__declspec(dllimport) int __cdecl memcmp(void const* _Buf1, void const* _Buf2, size_t _Size);
__declspec(dllimport) void* __cdecl memcpy(void* _Dst, void const* _Src, size_t _Size);
__declspec(dllimport) void* __cdecl memset(void* _Dst, int _Val, size_t _Size);
__declspec(dllimport) size_t __cdecl strlen(char const* _Str);
__declspec(dllimport) int __cdecl strcmp(char const* _Str1, char const* _Str2);

#endif
