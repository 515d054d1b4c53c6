#pragma once
// Numbers written for files, the wire and texts the program reads back: always with the point,
// whatever locale the desktop, a library or a plugin gave the process.
#include <cstdio>
#include <string>

// printf's formatting as in the C locale. Only the calling thread's locale is switched, and only
// for the call.
std::string CFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
// fprintf's the same way; its result as fprintf's.
int CFprintf(std::FILE* file, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Puts LC_NUMERIC back to "C" after a toolkit set the C library's locale from the desktop's, so
// that no number the library reads or writes takes the desktop's decimal comma. The program's
// start calls it; the tests start the same way.
void KeepCNumbers();
