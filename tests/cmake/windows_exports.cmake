# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the tarn authors
# Windows DLL checks: the export table holds exactly the names of the export
# map (undecorated on 32-bit too, so clients of either DLL use the same
# names), the import library offers every one of them, and the DLL needs
# nothing at run time beyond the system and C runtime DLLs.
if(NOT WIN32 OR NOT TARN_SHARED)
  return()
endif()
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(_c_prefix _) # the 32-bit C symbol prefix inside the import library
else()
  set(_c_prefix "")
endif()
add_test(NAME windows_dll_exports_and_imports
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/windows_exports.sh
    ${CMAKE_OBJDUMP} ${CMAKE_NM} $<TARGET_FILE:tarn> $<TARGET_LINKER_FILE:tarn>
    ${TARN_EXPORT_MAP} ${PROJECT_SOURCE_DIR} "${_c_prefix}")
