# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the tarn authors
# Windows i686 with mingw-w64 (g++-mingw-w64-i686); tests run under wine
# (the 32-bit loader, wine32:i386).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TARN_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
