# The guides (README.md, docs/*.md) and the reference Doxygen makes from the
# public headers: the target docs makes the reference, into
# BUILD/docs/reference/html; cmake --install and the packages put both in
# share/doc/vorel/.
find_program(VOREL_DOXYGEN doxygen)
if(VOREL_DOXYGEN)
  set(vorel_docs_default ON)
else()
  set(vorel_docs_default OFF)
endif()
option(VOREL_BUILD_DOCS "Make the reference with every build, and install it (needs doxygen)" ${vorel_docs_default})
option(VOREL_DOCS_WARNINGS_AS_ERRORS "Fail the reference on any Doxygen warning (an undocumented public name, a broken reference)" OFF)

if(VOREL_DOXYGEN)
  set(VOREL_DOCS_OUTPUT_DIR ${CMAKE_BINARY_DIR}/docs/reference)
  if(VOREL_DOCS_WARNINGS_AS_ERRORS)
    set(VOREL_DOXYGEN_WARN_AS_ERROR FAIL_ON_WARNINGS)
  else()
    set(VOREL_DOXYGEN_WARN_AS_ERROR NO)
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/docs/Doxyfile.in ${CMAKE_BINARY_DIR}/docs/Doxyfile @ONLY)
  set(vorel_docs_stamp ${CMAKE_BINARY_DIR}/docs/reference.stamp)
  # With warnings as errors, what Doxygen does not warn about is checked
  # too: an enum's value without a description.
  set(vorel_docs_check)
  if(VOREL_DOCS_WARNINGS_AS_ERRORS)
    find_program(VOREL_DOCS_PYTHON3 python3 REQUIRED)
    set(vorel_docs_check COMMAND ${VOREL_DOCS_PYTHON3} ${PROJECT_SOURCE_DIR}/scripts/check-reference
                         ${VOREL_DOCS_OUTPUT_DIR}/xml)
  endif()
  # The stamp is written only when Doxygen succeeds: a failed run is run
  # again by the next build.
  add_custom_command(
    OUTPUT ${vorel_docs_stamp}
    COMMAND ${CMAKE_COMMAND} -E remove_directory ${VOREL_DOCS_OUTPUT_DIR}
    COMMAND ${VOREL_DOXYGEN} ${CMAKE_BINARY_DIR}/docs/Doxyfile
    ${vorel_docs_check}
    COMMAND ${CMAKE_COMMAND} -E touch ${vorel_docs_stamp}
    DEPENDS ${PROJECT_SOURCE_DIR}/include/vorel.h ${PROJECT_SOURCE_DIR}/scripts/check-reference ${PROJECT_SOURCE_DIR}/include/vorel_c.h
            ${PROJECT_SOURCE_DIR}/include/vorel_c_classes.h ${PROJECT_SOURCE_DIR}/docs/mainpage.dox
            ${CMAKE_BINARY_DIR}/docs/Doxyfile
    COMMENT "Making the reference from the public headers (Doxygen)"
    VERBATIM)
  if(VOREL_BUILD_DOCS)
    add_custom_target(docs ALL DEPENDS ${vorel_docs_stamp})
  else()
    add_custom_target(docs DEPENDS ${vorel_docs_stamp})
  endif()
  message(STATUS "vorel: the reference is made by the target docs (${VOREL_DOXYGEN})")
elseif(VOREL_BUILD_DOCS)
  message(FATAL_ERROR "VOREL_BUILD_DOCS needs doxygen: install it (scripts/setup)")
else()
  add_custom_target(docs COMMAND ${CMAKE_COMMAND} -E echo "doxygen not found: install it (scripts/setup)"
                    COMMAND ${CMAKE_COMMAND} -E false)
  message(STATUS "vorel: doxygen not found; the reference is not made or installed")
endif()

# The guides always; the reference when every build makes it.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
file(GLOB vorel_guides CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${vorel_guides} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
if(VOREL_BUILD_DOCS)
  install(DIRECTORY ${VOREL_DOCS_OUTPUT_DIR}/html/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/reference)
endif()
