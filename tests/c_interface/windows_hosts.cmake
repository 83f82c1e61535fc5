# The Windows hosts of tests/c_interface/, run under Wine on the fake client.

# The host source built with MinGW against the DLL's own classes
# (libvorel.dll.a): the same source as the C-classes hosts, unchanged.
add_executable(vorel_fake_host_mingw fake_host.cpp)
target_link_libraries(vorel_fake_host_mingw PRIVATE vorel vorel_warnings)
add_dependencies(vorel_fake_host_mingw fakefbclient)
add_test(NAME mingw_fake_host
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/run_on_client.sh $<TARGET_FILE:vorel_fake_host_mingw>
                 $<TARGET_FILE:vorel> "${VOREL_TEST_PATH_PREFIX}$<TARGET_FILE:fakefbclient>" ${CMAKE_BINARY_DIR}/wine-run)
set_tests_properties(mingw_fake_host PROPERTIES LABELS c_interface)

# The same source built as a host of Microsoft's ABI would be: clang-cl
# (--target=i686-pc-windows-msvc, which defines _MSC_VER, so vorel.h gives its
# C-classes form) and lld-link against vorel.lib, with only C headers. No
# Microsoft SDK is at hand: the few C runtime declarations it needs are in
# tests/windows/msvc_crt/, it links msvcrt.dll and kernel32.dll through
# mingw-w64's import libraries, and it starts at its own mainCRTStartup.
# Paths after "--", which clang-cl would otherwise read as options (/work...).
# /GS- and /EHs-c-: no stack cookies and no exceptions, which would need the
# Microsoft runtime's support code.
find_program(VOREL_CLANG_CL NAMES clang-cl-14 clang-cl HINTS /usr/lib/llvm-14/bin)
find_program(VOREL_LLD_LINK NAMES lld-link-14 lld-link HINTS /usr/lib/llvm-14/bin)
if(NOT VOREL_CLANG_CL OR NOT VOREL_LLD_LINK OR NOT VOREL_MSVC_IMPORT_LIBRARY)
  message(WARNING "clang-cl, lld-link or llvm-dlltool not found (packages clang-tools-14, lld-14, llvm-14): "
                  "no Microsoft-ABI host is built")
  return()
endif()
set(vorel_mingw_import_libraries)
foreach(library libmsvcrt.a libkernel32.a)
  execute_process(COMMAND ${CMAKE_C_COMPILER} -print-file-name=${library}
                  OUTPUT_VARIABLE library_file OUTPUT_STRIP_TRAILING_WHITESPACE)
  list(APPEND vorel_mingw_import_libraries ${library_file})
endforeach()
set(vorel_msvc_object ${CMAKE_CURRENT_BINARY_DIR}/msvc_fake_host.obj)
set(vorel_msvc_host ${CMAKE_CURRENT_BINARY_DIR}/msvc_fake_host.exe)
add_custom_command(OUTPUT ${vorel_msvc_object}
  COMMAND ${VOREL_CLANG_CL} --target=i686-pc-windows-msvc /nologo /c /O2 /GS- /EHs-c- /W4 /WX
          -imsvc ${PROJECT_SOURCE_DIR}/tests/windows/msvc_crt /I${PROJECT_SOURCE_DIR}/include
          -DVOREL_TEST_OWN_STARTUP /Fo${vorel_msvc_object} -- ${CMAKE_CURRENT_SOURCE_DIR}/fake_host.cpp
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fake_host.cpp ${PROJECT_SOURCE_DIR}/include/vorel.h
          ${PROJECT_SOURCE_DIR}/include/vorel_c.h ${PROJECT_SOURCE_DIR}/include/vorel_c_classes.h
  COMMENT "Compiling the Microsoft-ABI host with clang-cl")
add_custom_command(OUTPUT ${vorel_msvc_host}
  COMMAND ${VOREL_LLD_LINK} /nologo /safeseh:no /nodefaultlib /subsystem:console /entry:mainCRTStartup
          /out:${vorel_msvc_host} ${vorel_msvc_object} ${VOREL_MSVC_IMPORT_LIBRARY} ${vorel_mingw_import_libraries}
  DEPENDS ${vorel_msvc_object} ${VOREL_MSVC_IMPORT_LIBRARY}
  COMMENT "Linking the Microsoft-ABI host with lld-link against vorel.lib")
add_custom_target(vorel_msvc_fake_host ALL DEPENDS ${vorel_msvc_host})
add_dependencies(vorel_msvc_fake_host vorel_msvc_import_library fakefbclient vorel)
add_test(NAME msvc_fake_host
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/run_on_client.sh ${vorel_msvc_host} $<TARGET_FILE:vorel>
                 "${VOREL_TEST_PATH_PREFIX}$<TARGET_FILE:fakefbclient>" ${CMAKE_BINARY_DIR}/wine-run)
set_tests_properties(msvc_fake_host PROPERTIES LABELS c_interface)
