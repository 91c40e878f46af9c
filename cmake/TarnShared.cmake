# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the tarn authors
# The shared library: libtarn.so.MAJOR on Linux, tarn-MAJOR.MINOR-WIDTH.dll on
# Windows, exporting exactly the functions of the export map.
add_library(tarn SHARED $<TARGET_OBJECTS:tarn_objects>)
# Linking with the C driver keeps libstdc++ out; --no-undefined turns any
# accidental use of it into a link error instead of a NEEDED entry.  CMake
# would still name the C++ runtime (and libm) for the C++ objects, and on
# Windows, linked statically, that would hide any use of it: drop them.
set_target_properties(tarn PROPERTIES LINKER_LANGUAGE C)
set(CMAKE_CXX_IMPLICIT_LINK_LIBRARIES "")
if(WIN32)
  set_target_properties(tarn PROPERTIES OUTPUT_NAME ${TARN_DLL_NAME} PREFIX "")
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(_c_prefix _) # 32-bit C symbols carry a leading underscore
  else()
    set(_c_prefix "")
  endif()
  add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/tarn.def
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DMAP=${TARN_EXPORT_MAP}
      -DOUT=${CMAKE_CURRENT_BINARY_DIR}/tarn.def
      -DSOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR} -DC_PREFIX=${_c_prefix}
      "-DOBJECTS=$<TARGET_OBJECTS:tarn_objects>"
      -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/windows_def.cmake
    DEPENDS $<TARGET_OBJECTS:tarn_objects> ${TARN_EXPORT_MAP}
      ${CMAKE_CURRENT_SOURCE_DIR}/cmake/windows_def.cmake
    VERBATIM)
  target_sources(tarn PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/tarn.def)
  target_link_options(tarn PRIVATE -static-libgcc -Wl,--kill-at)
else()
  set_target_properties(tarn PROPERTIES VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR})
  target_link_options(tarn PRIVATE -Wl,--version-script=${TARN_EXPORT_MAP}
    -Wl,--no-undefined)
  set_property(TARGET tarn APPEND PROPERTY LINK_DEPENDS ${TARN_EXPORT_MAP})
endif()
