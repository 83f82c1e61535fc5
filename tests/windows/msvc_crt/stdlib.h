/* malloc and free from msvcrt.dll, for the Microsoft-ABI test host. */
#ifndef VOREL_TEST_MSVC_STDLIB_H
#define VOREL_TEST_MSVC_STDLIB_H
#include <stddef.h>
#ifdef __cplusplus
extern "C" {
#endif
__declspec(dllimport) void* __cdecl malloc(size_t size);
__declspec(dllimport) void __cdecl free(void* block);
#ifdef __cplusplus
}
#endif
#endif
