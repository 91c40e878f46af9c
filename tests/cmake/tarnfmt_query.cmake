# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the tarn authors
# The demo program's queries: --path, --find and --index on the samples.
if(TARN_BUILD_EXAMPLES)
  add_test(NAME tarnfmt_query
    COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/check_tarnfmt_query.sh
      ${PROJECT_SOURCE_DIR}/examples/data
      ${CMAKE_CURRENT_BINARY_DIR}/tarnfmt_query_check
      ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:tarnfmt>)
endif()
