# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the tarn authors
#
# The API reference: `cmake --build <dir> --target tarn_docs` runs Doxygen over
# the headers and the manual into <dir>/docs/html, when Doxygen is
# installed.  The test docs_undocumented runs it over tarn.h alone with
# every warning an error, so an undocumented public name (or parameter)
# fails the suite.
find_program(DOXYGEN_EXECUTABLE doxygen)

function(tarn_doxyfile out input mainpage warn_as_error html dir)
  set(TARN_DOXYGEN_INPUT "${input}")
  set(TARN_DOXYGEN_MAINPAGE "${mainpage}")
  set(TARN_DOXYGEN_WARN_AS_ERROR ${warn_as_error})
  set(TARN_DOXYGEN_HTML ${html})
  set(TARN_DOXYGEN_OUT ${dir})
  configure_file(${PROJECT_SOURCE_DIR}/docs/Doxyfile.in ${out} @ONLY)
endfunction()

set(_src ${PROJECT_SOURCE_DIR})
tarn_doxyfile(${CMAKE_BINARY_DIR}/docs/Doxyfile
  "${_src}/include/tarn.h ${TARN_GENERATED_INCLUDE}/tarn_version.h ${_src}/include/tarn.hpp ${_src}/docs/manual.md"
  ${_src}/docs/manual.md NO YES ${CMAKE_BINARY_DIR}/docs)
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
  if(DOXYGEN_EXECUTABLE)
    add_test(NAME docs_undocumented
      COMMAND ${DOXYGEN_EXECUTABLE} ${CMAKE_BINARY_DIR}/docs/Doxyfile.check
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/docs)
  else()
    add_test(NAME docs_undocumented COMMAND ${CMAKE_COMMAND} -E echo
      "Doxygen is not installed (scripts/install-deps installs it)")
    set_tests_properties(docs_undocumented PROPERTIES SKIP_REGULAR_EXPRESSION
      "not installed")
  endif()
endif()
