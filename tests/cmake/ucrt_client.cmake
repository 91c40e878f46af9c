# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the tarn authors
# A client of the DLL built against the Universal C runtime, as programs of
# Microsoft's compiler are: mingw-w64's own specs with -lucrt in place of
# -lmsvcrt.  The compiler of the win32 thread model builds it, since the
# posix one's static winpthread expects msvcrt.dll.  Run under wine, with a
# timeout: handed a stream of the UCRT, the DLL hangs rather than fails.
if(NOT WIN32 OR NOT CMAKE_CROSSCOMPILING OR NOT TARN_WINE OR NOT TARN_SHARED
   OR NOT TARN_MINGW_TRIPLE)
  return()
endif()
find_program(TARN_UCRT_CXX ${TARN_MINGW_TRIPLE}-g++-win32)
if(NOT TARN_UCRT_CXX)
  return()
endif()
execute_process(COMMAND ${TARN_UCRT_CXX} -dumpspecs
  OUTPUT_VARIABLE _specs RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0 OR NOT _specs MATCHES "-lmsvcrt")
  return()
endif()
string(REPLACE "-lmsvcrt" "-lucrt" _specs "${_specs}")
set(_ucrt_specs ${CMAKE_CURRENT_BINARY_DIR}/ucrt.specs)
file(WRITE ${_ucrt_specs} "${_specs}")
set(_src ${CMAKE_CURRENT_LIST_DIR}/../ucrt_client.cpp)
set(_exe ${CMAKE_CURRENT_BINARY_DIR}/tarn_ucrt_client.exe)
add_custom_command(OUTPUT ${_exe}
  COMMAND ${TARN_UCRT_CXX} -specs=${_ucrt_specs} -D_UCRT -std=c++17 -O2
    ${TARN_WARNINGS} -I${PROJECT_SOURCE_DIR}/include
    -I${TARN_GENERATED_INCLUDE} ${_src} -o ${_exe} -static
    $<TARGET_LINKER_FILE:tarn>
  DEPENDS ${_src} tarn ${PROJECT_SOURCE_DIR}/include/tarn.hpp
    ${PROJECT_SOURCE_DIR}/include/tarn.h
  COMMENT "Building the UCRT client" VERBATIM)
add_custom_target(tarn_ucrt_client ALL DEPENDS ${_exe})
add_test(NAME ucrt_client COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} ${_exe}
  ${CMAKE_CURRENT_BINARY_DIR})
set_tests_properties(ucrt_client PROPERTIES TIMEOUT 60)
