/*
 * What MSVC's runtime gives a console program and these programs use, in place of it: the
 * entry point, which runs main and leaves through msvcrt's exit (that flushes standard
 * output), the marker of floating-point use, and the /GS stack cookie and its check.
 */
#include <stdint.h>
#include <stdlib.h>

int main(void);

/* The compiler names this symbol in every object that uses floating point. */
int _fltused = 0x9875;

/* Code compiled with /GS (the default) keeps this value beside its return address and checks
   it before returning. */
uintptr_t __security_cookie = 0xBB40E64Eu;

void __fastcall __security_check_cookie(uintptr_t cookie) {
  if (cookie != __security_cookie) abort();
}

void __cdecl mainCRTStartup(void) {
  exit(main());
}
