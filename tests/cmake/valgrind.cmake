# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the tarn authors
# The read tests again under valgrind's memcheck: every loader (string, the
# C++ interface's string view, stream, descriptor; tree and SAX) on their
# documents, each string in a heap block of its exact size, so that a read
# past a string's zero byte is an error.  Host Release builds only (the
# sanitizer builds check memory their own way); the million-level documents
# are left out to keep it quick.  Skipped when valgrind is missing.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT CMAKE_CROSSCOMPILING
   AND CMAKE_BUILD_TYPE STREQUAL "Release" AND NOT TARN_SANITIZE)
  add_test(NAME valgrind_read
    COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/check_valgrind.sh
      $<TARGET_FILE:tarn_read_test> $<TARGET_FILE:tarn_read_sax_test>
      $<TARGET_FILE:tarn_read_source_test> $<TARGET_FILE:tarn_entity_test>
      $<TARGET_FILE:tarn_cxx_test>)
  set_tests_properties(valgrind_read PROPERTIES SKIP_RETURN_CODE 77)
endif()
