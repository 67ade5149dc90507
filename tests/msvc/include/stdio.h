/* The part of stdio.h these programs use, as MSVC declares it over msvcrt.dll. */
#ifndef TORVANE_MSVC_STDIO_H
#define TORVANE_MSVC_STDIO_H

#include <stddef.h>

typedef struct _iobuf FILE;

__declspec(dllimport) int __cdecl printf(char const* _Format, ...);
__declspec(dllimport) int __cdecl puts(char const* _Buffer);
__declspec(dllimport) FILE* __cdecl fopen(char const* _FileName, char const* _Mode);
__declspec(dllimport) size_t __cdecl fread(void* _Buffer, size_t _ElementSize, size_t _ElementCount, FILE* _Stream);
__declspec(dllimport) int __cdecl fclose(FILE* _Stream);
__declspec(dllimport) int __cdecl remove(char const* _FileName);

#endif
