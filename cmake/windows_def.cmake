# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the tarn authors
# Writes the Windows .def at build time: the names of the export map, less
# those that no object defines yet while the subsystems are still arriving
# (the link would fail on them).  Once every subsystem folder has sources, a
# listed name that nothing defines is an error, as it would be at link time.
#   cmake -DNM=.. -DMAP=.. -DOUT=.. -DSOURCE_DIR=.. -DC_PREFIX=.. \
#         -DOBJECTS=a;b;.. -P windows_def.cmake
cmake_minimum_required(VERSION 3.20)
file(STRINGS ${MAP} _lines REGEX "^    [A-Za-z_0-9]+;$")
execute_process(COMMAND ${NM} -g --defined-only ${OBJECTS}
  OUTPUT_VARIABLE _syms RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on the library objects")
endif()
string(REGEX MATCHALL " T ${C_PREFIX}[A-Za-z_0-9]+" _defined "${_syms}")
list(TRANSFORM _defined REPLACE "^ T ${C_PREFIX}" "")

set(_complete ON)
foreach(_dir tree state read write search)
  file(GLOB _src ${SOURCE_DIR}/src/${_dir}/*.cpp)
  if(NOT _src)
    set(_complete OFF)
  endif()
endforeach()

set(_body "EXPORTS\n")
set(_pending "")
foreach(_l IN LISTS _lines)
  string(STRIP "${_l}" _name)
  string(REPLACE ";" "" _name "${_name}")
  if(_name IN_LIST _defined)
    string(APPEND _body "  ${_name}\n")
  else()
    list(APPEND _pending ${_name})
  endif()
endforeach()
if(_pending AND _complete)
  message(FATAL_ERROR "listed in ${MAP} but defined nowhere: ${_pending}")
endif()
file(WRITE ${OUT} "${_body}")
