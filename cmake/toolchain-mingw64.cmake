# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the tarn authors
# Windows x86-64 with mingw-w64 (g++-mingw-w64-x86-64); tests run under wine.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TARN_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
