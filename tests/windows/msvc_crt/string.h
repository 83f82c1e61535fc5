/* The string functions of msvcrt.dll the Microsoft-ABI test host uses. */
#ifndef VOREL_TEST_MSVC_STRING_H
#define VOREL_TEST_MSVC_STRING_H
#include <stddef.h>
#ifdef __cplusplus
extern "C" {
#endif
void* __cdecl memset(void* dst, int value, size_t count);
int __cdecl strcmp(const char* a, const char* b);
#ifdef __cplusplus
}
#endif
#endif
