// Forced into the format check's second compile of the Windows sources
// (CMakeLists.txt): MinGW's stdio.h defines snprintf as an inline function
// of its own, whose output GCC does not size, so a message cut by its
// buffer would build without a word.  Named as GCC's builtin here, every
// snprintf is sized by -Wformat-truncation; the format checks themselves
// are the real compile's, which knows the C99 printf of MinGW.
// <cstdio> undoes a macro of that name, so it comes first, once.
#include <cstdio>
#include <stdio.h>

#define snprintf __builtin_snprintf
