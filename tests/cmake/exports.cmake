# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the tarn authors
# The shared library exports exactly the functions of cmake/tarn.map and
# links against the C runtime alone; a static one offers exactly those as
# global symbols.  ELF only; the Windows DLL has its own check.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  if(TARN_SHARED)
    add_test(NAME exports
      COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/check_exports.sh
        $<TARGET_FILE:tarn> ${TARN_EXPORT_MAP} $<TARGET_FILE:tarn_internal>
        ${PROJECT_SOURCE_DIR} ${TARN_SANITIZE})
  else()
    add_test(NAME static_symbols
      COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/check_static_symbols.sh ${CMAKE_NM}
        $<TARGET_FILE:tarn> ${TARN_EXPORT_MAP})
  endif()
endif()
