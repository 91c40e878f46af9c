# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the tarn authors
#
# The example programs run on the sample documents (check_examples.sh).
if(TARN_BUILD_EXAMPLES)
  add_test(NAME examples
    COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/check_examples.sh
      ${PROJECT_SOURCE_DIR}/examples/data
      ${CMAKE_CURRENT_LIST_DIR}/../data/examples
      ${PROJECT_SOURCE_DIR}/docs/manual.md
      ${CMAKE_CURRENT_BINARY_DIR}/examples_check
      $<TARGET_FILE_DIR:tarn_config_edit> ${CMAKE_CROSSCOMPILING_EMULATOR})
endif()
