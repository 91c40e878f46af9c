# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the tarn authors
# An installed tarn works for a client: pkg-config and find_package(tarn),
# its components hold what they should, a static one links in whole.
# Linux only (it runs what it builds), i386 included.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND TARN_INSTALL)
  if(TARN_SHARED)
    set(_tarn_kind shared)
  else()
    set(_tarn_kind static)
  endif()
  set(_tarn_client_flags "")
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(_tarn_client_flags "-m32")
  elseif(TARN_SANITIZE)
    # An instrumented library needs the sanitizer runtime in the client.
    set(_tarn_client_flags "${TARN_SANITIZE_CLIENT_FLAGS}")
  endif()
  add_test(NAME install
    COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/check_install.sh ${PROJECT_BINARY_DIR}
      ${CMAKE_CURRENT_LIST_DIR}/../consumer ${CMAKE_C_COMPILER}
      ${CMAKE_GENERATOR} "${_tarn_client_flags}" ${CMAKE_CXX_COMPILER}
      ${_tarn_kind})
endif()
