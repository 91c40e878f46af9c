# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the tarn authors
# The static library: libtarn.a (libtarn.a on mingw too) behind the same
# tarn::tarn target.
#
# On ELF the objects are first linked into one relocatable object whose
# hidden symbols are then made local: a program linked with libtarn.a sees
# the 78 functions of the export map and nothing else, so internal C++ names
# can neither clash with the program's nor be called by it.  The object has
# no source language, so CMake does not put the C++ runtime on the link line
# of a C program that uses it; the library needs libc only.
if(NOT WIN32 AND CMAKE_OBJCOPY)
  set(_joined ${CMAKE_CURRENT_BINARY_DIR}/tarn_static.o)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(_arch -m32)
  else()
    set(_arch "")
  endif()
  # GCC makes inline variables and the statics of inline functions "unique"
  # globals, which objcopy cannot make local; plain weak symbols it can.
  # Only this build's objects change: a shared build never comes here.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(tarn_objects PRIVATE -fno-gnu-unique)
  endif()
  # The names to keep global, one a line, from the export map.
  file(STRINGS ${TARN_EXPORT_MAP} _lines REGEX "^    [A-Za-z_0-9]+;$")
  list(TRANSFORM _lines REPLACE "^ +([A-Za-z_0-9]+);$" "\\1")
  list(JOIN _lines "\n" _names)
  set(_keep ${CMAKE_CURRENT_BINARY_DIR}/tarn_static.keep)
  file(WRITE ${_keep} "${_names}\n")
  add_custom_command(OUTPUT ${_joined}
    COMMAND ${CMAKE_C_COMPILER} ${_arch} -r -nostdlib -o ${_joined}
      $<TARGET_OBJECTS:tarn_objects>
    COMMAND ${CMAKE_OBJCOPY} --keep-global-symbols=${_keep} ${_joined}
    # The target as well as its objects: the objects alone are files no
    # rule of this directory makes, and a parallel make reaches them before
    # tarn_objects has built them.
    DEPENDS tarn_objects $<TARGET_OBJECTS:tarn_objects> ${TARN_EXPORT_MAP}
    COMMAND_EXPAND_LISTS VERBATIM)
  set_source_files_properties(${_joined} PROPERTIES EXTERNAL_OBJECT ON
    GENERATED ON)
  add_library(tarn STATIC ${_joined})
  set_target_properties(tarn PROPERTIES LINKER_LANGUAGE C)
else()
  # mingw has no symbol visibility to narrow the names with.
  add_library(tarn STATIC $<TARGET_OBJECTS:tarn_objects>)
endif()
# Windows clients must not see dllimport for a static build.
target_compile_definitions(tarn INTERFACE TARN_STATIC)
