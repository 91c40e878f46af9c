# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the tarn authors
#
# The API reference: `cmake --build <dir> --target tarn_docs` runs Doxygen over
# the headers and the manual into <dir>/docs/html, when Doxygen is
# installed.  Two tests run it with every warning an error: docs_warnings
# over the same inputs, so the reference builds without a warning, and
# docs_undocumented over tarn.h alone, which also wants every parameter
# of the C API described (the C++ headers describe theirs in the text).
find_program(DOXYGEN_EXECUTABLE doxygen)

function(tarn_doxyfile out input mainpage warn_as_error paramdoc dir)
  set(TARN_DOXYGEN_INPUT "${input}")
  set(TARN_DOXYGEN_MAINPAGE "${mainpage}")
  set(TARN_DOXYGEN_WARN_AS_ERROR ${warn_as_error})
  set(TARN_DOXYGEN_PARAMDOC ${paramdoc})
  set(TARN_DOXYGEN_HTML YES)
  set(TARN_DOXYGEN_OUT ${dir})
  configure_file(${PROJECT_SOURCE_DIR}/docs/Doxyfile.in ${out} @ONLY)
endfunction()

set(_src ${PROJECT_SOURCE_DIR})
set(_reference ${_src}/include/tarn.h ${TARN_GENERATED_INCLUDE}/tarn_version.h
    ${_src}/include/tarn.hpp)
if(EXISTS ${_src}/include/tarn_xpath.hpp)
  list(APPEND _reference ${_src}/include/tarn_xpath.hpp)
endif()
list(APPEND _reference ${_src}/docs/manual.md)
string(REPLACE ";" " " _reference "${_reference}")
tarn_doxyfile(${CMAKE_BINARY_DIR}/docs/Doxyfile "${_reference}"
  ${_src}/docs/manual.md NO NO ${CMAKE_BINARY_DIR}/docs)
tarn_doxyfile(${CMAKE_BINARY_DIR}/docs/Doxyfile.warnings "${_reference}"
  ${_src}/docs/manual.md FAIL_ON_WARNINGS NO ${CMAKE_BINARY_DIR}/docs/warnings)
tarn_doxyfile(${CMAKE_BINARY_DIR}/docs/Doxyfile.check ${_src}/include/tarn.h
  "" FAIL_ON_WARNINGS YES ${CMAKE_BINARY_DIR}/docs/check)

if(DOXYGEN_EXECUTABLE)
  add_custom_target(tarn_docs
    COMMAND ${DOXYGEN_EXECUTABLE} ${CMAKE_BINARY_DIR}/docs/Doxyfile
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/docs
    COMMENT "API reference in ${CMAKE_BINARY_DIR}/docs/html"
    VERBATIM)
else()
  add_custom_target(tarn_docs
    COMMAND ${CMAKE_COMMAND} -E echo "docs: Doxygen is not installed"
    VERBATIM)
endif()

# Once is enough: the header is the same for every target, so the check runs
# in native builds only.
if(TARN_BUILD_TESTS AND NOT CMAKE_CROSSCOMPILING)
  add_test(NAME manual_links
    COMMAND sh ${PROJECT_SOURCE_DIR}/tests/cmake/check_manual_links.sh
      ${PROJECT_SOURCE_DIR}/docs/manual.md)
  if(DOXYGEN_EXECUTABLE)
    add_test(NAME docs_undocumented
      COMMAND ${DOXYGEN_EXECUTABLE} ${CMAKE_BINARY_DIR}/docs/Doxyfile.check
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/docs)
    add_test(NAME docs_warnings
      COMMAND ${DOXYGEN_EXECUTABLE} ${CMAKE_BINARY_DIR}/docs/Doxyfile.warnings
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/docs)
  else()
    foreach(test docs_undocumented docs_warnings)
      add_test(NAME ${test} COMMAND ${CMAKE_COMMAND} -E echo
        "Doxygen is not installed (scripts/install-deps installs it)")
      set_tests_properties(${test} PROPERTIES SKIP_REGULAR_EXPRESSION
        "not installed")
    endforeach()
  endif()
endif()
