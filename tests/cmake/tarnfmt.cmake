# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the tarn authors
# The demo program formats the sample documents as expected and stably.
if(TARN_BUILD_EXAMPLES)
  add_test(NAME tarnfmt
    COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/check_tarnfmt.sh
      ${PROJECT_SOURCE_DIR}/examples/data ${CMAKE_CURRENT_LIST_DIR}/../data/tarnfmt
      ${CMAKE_CURRENT_BINARY_DIR}/tarnfmt_check ${PROJECT_VERSION}
      ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:tarnfmt>)
endif()
