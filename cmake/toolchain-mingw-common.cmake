# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the tarn authors
# Shared by toolchain-mingw64.cmake and toolchain-mingw32.cmake, which set
# TARN_MINGW_TRIPLE first.
if(NOT TARN_MINGW_TRIPLE)
  message(FATAL_ERROR "use toolchain-mingw64.cmake or toolchain-mingw32.cmake")
endif()
set(CMAKE_SYSTEM_NAME Windows)
# The posix thread model: GoogleTest needs std::mutex, which GCC 12's win32
# model lacks.  Static linking (below) keeps libwinpthread out of the imports.
foreach(_tool gcc g++)
  if(EXISTS /usr/bin/${TARN_MINGW_TRIPLE}-${_tool}-posix)
    set(_tarn_${_tool} /usr/bin/${TARN_MINGW_TRIPLE}-${_tool}-posix)
  else()
    set(_tarn_${_tool} ${TARN_MINGW_TRIPLE}-${_tool})
  endif()
endforeach()
set(CMAKE_C_COMPILER ${_tarn_gcc})
set(CMAKE_CXX_COMPILER ${_tarn_g++})
set(CMAKE_RC_COMPILER ${TARN_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TARN_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Programs and the DLL carry their own copy of the C++ and GCC runtimes, so they run
# anywhere (and under wine) without libstdc++-6.dll or libgcc DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
# Programs run under wine; tests/CMakeLists.txt narrows this to a wrapper with
# a private prefix.
find_program(TARN_WINE NAMES wine wine-stable)
if(TARN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TARN_WINE})
endif()
