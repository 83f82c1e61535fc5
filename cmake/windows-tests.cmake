# The tests of a Windows build, run under Wine: GoogleTest built from its
# sources, and the programs of the build run through scripts in the build
# tree that use a Wine prefix of their own.

# Debian packages no Windows GoogleTest: its sources come with `googletest`.
set(VOREL_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest's sources, for the Windows tests")
if(NOT EXISTS ${VOREL_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "${VOREL_GOOGLETEST_SOURCE_DIR} not found: install googletest (scripts/setup)")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${VOREL_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
add_library(GTest::gtest ALIAS gtest)
add_library(GTest::gtest_main ALIAS gtest_main)

# Wine gives the Linux file system as drive Z:, so the build's absolute paths,
# given to the tests, are prefixed with it.
set(VOREL_WINE_DRIVE "Z:" CACHE STRING "The Wine drive of the Linux root directory")
set(VOREL_TEST_PATH_PREFIX ${VOREL_WINE_DRIVE})

# The folders the test programs load DLLs from: the C++ runtime's (the tests
# link it as DLLs; vorel.dll has it linked in), the library's, the fake's.
set(VOREL_WINE_DLL_FOLDERS ${CMAKE_BINARY_DIR}/lib ${CMAKE_BINARY_DIR}/tests/fake)
foreach(runtime libstdc++-6.dll libgcc_s_dw2-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
                  OUTPUT_VARIABLE runtime_file OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(IS_ABSOLUTE "${runtime_file}" AND EXISTS "${runtime_file}")
    get_filename_component(runtime_folder "${runtime_file}" DIRECTORY)
    get_filename_component(runtime_folder "${runtime_folder}" REALPATH)
    list(APPEND VOREL_WINE_DLL_FOLDERS ${runtime_folder})
  endif()
endforeach()
list(REMOVE_DUPLICATES VOREL_WINE_DLL_FOLDERS)
# WINEPATH: Windows paths separated by ";", which is what a CMake list is.
set(VOREL_WINE_PATH "")
foreach(folder ${VOREL_WINE_DLL_FOLDERS})
  string(REPLACE "/" "\\" folder "${VOREL_WINE_DRIVE}${folder}")
  list(APPEND VOREL_WINE_PATH "${folder}")
endforeach()

# build/wine-run PROGRAM ARGS...: runs a program of the build under Wine in the
# prefix build/wine (made on first use, by one process at a time); ctest runs
# every test program through it.
set(VOREL_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine)
configure_file(${PROJECT_SOURCE_DIR}/cmake/wine-run.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
