# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the tarn authors
# Every source file carries the license header.
find_program(TARN_GIT git)
if(TARN_GIT AND CMAKE_HOST_UNIX)
  add_test(NAME license_headers
    COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/check_license.sh ${PROJECT_SOURCE_DIR})
endif()
