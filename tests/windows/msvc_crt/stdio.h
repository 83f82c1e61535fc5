/* printf from msvcrt.dll, for the Microsoft-ABI test host. */
#ifndef VOREL_TEST_MSVC_STDIO_H
#define VOREL_TEST_MSVC_STDIO_H
#ifdef __cplusplus
extern "C" {
#endif
__declspec(dllimport) int __cdecl printf(const char* format, ...);
#ifdef __cplusplus
}
#endif
#endif
