# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the tarn authors
# tarnfmt's messages and exit status for broken inputs, with positions.
if(TARN_BUILD_EXAMPLES)
  if(WIN32)
    set(_posix 0)
  else()
    set(_posix 1)
  endif()
  add_test(NAME tarnfmt_errors
    COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/check_tarnfmt_errors.sh
      ${CMAKE_CURRENT_LIST_DIR}/../data/tarnfmt_errors
      ${CMAKE_CURRENT_BINARY_DIR}/tarnfmt_errors_check ${_posix}
      ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:tarnfmt>)
endif()
