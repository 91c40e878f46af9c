# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the tarn authors
# The public header must be valid C99: a C program built with strict flags
# uses a few functions and record fields, so it is compiled, linked and run.
add_executable(tarn_header_c99 ${CMAKE_CURRENT_LIST_DIR}/../header_c99.c)
set_target_properties(tarn_header_c99 PROPERTIES C_STANDARD 99
  C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
target_compile_options(tarn_header_c99 PRIVATE -std=c99 -pedantic ${TARN_WARNINGS})
target_link_libraries(tarn_header_c99 PRIVATE tarn)
add_test(NAME header_c99 COMMAND tarn_header_c99)
