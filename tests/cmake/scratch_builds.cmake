# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the tarn authors
# Vendoring and the static library, each built from the sources in a
# scratch tree.  Once, on the host's own Release-like build: the other
# targets would only build the same again.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT CMAKE_CROSSCOMPILING
   AND NOT TARN_SANITIZE AND TARN_SHARED)
  add_test(NAME vendored
    COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/check_vendored.sh ${PROJECT_SOURCE_DIR}
      ${CMAKE_GENERATOR} ${CMAKE_C_COMPILER} ${CMAKE_CXX_COMPILER})
  set_tests_properties(vendored PROPERTIES TIMEOUT 600)
  add_test(NAME install_static
    COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/check_install_static.sh
      ${PROJECT_SOURCE_DIR} ${CMAKE_GENERATOR} ${CMAKE_C_COMPILER}
      ${CMAKE_CXX_COMPILER} ${CMAKE_NM})
  set_tests_properties(install_static PROPERTIES TIMEOUT 600)
  # The library alone, so that it stays quick; ctest is told it takes the
  # jobs it starts.
  add_test(NAME static_parallel_make
    COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/check_static_parallel.sh
      ${PROJECT_SOURCE_DIR} ${CMAKE_C_COMPILER} ${CMAKE_CXX_COMPILER} 4)
  set_tests_properties(static_parallel_make PROPERTIES TIMEOUT 300
    PROCESSORS 4 SKIP_RETURN_CODE 77)
endif()
