# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the tarn authors
# The round trip on the XML and SVG files under /usr/share, judged by expat
# (a test-only dependency, libexpat1-dev).  Host Release builds only: the
# sweep reads the machine's own files, needs no second run under a sanitizer
# or another target, and takes about a second for 1,600 files.  Skipped
# when expat or the files are missing.  scripts/corpus runs it on any folder.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT CMAKE_CROSSCOMPILING
   AND CMAKE_BUILD_TYPE STREQUAL "Release" AND NOT TARN_SANITIZE)
  find_package(PkgConfig QUIET)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(TARN_EXPAT QUIET IMPORTED_TARGET expat)
  endif()
  if(TARN_EXPAT_FOUND)
    add_executable(tarn_corpus_round_trip
      ${CMAKE_CURRENT_LIST_DIR}/../corpus/round_trip.cpp)
    target_compile_options(tarn_corpus_round_trip PRIVATE ${TARN_WARNINGS})
    target_link_libraries(tarn_corpus_round_trip PRIVATE tarn PkgConfig::TARN_EXPAT)
    add_test(NAME corpus COMMAND tarn_corpus_round_trip /usr/share)
    set_tests_properties(corpus PROPERTIES SKIP_RETURN_CODE 77)
  else()
    message(STATUS "expat not found: the corpus test is left out")
  endif()
endif()
