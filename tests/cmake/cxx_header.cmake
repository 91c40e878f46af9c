# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the tarn authors
#
# The C++ headers as users build them: warning-free under the strictest
# flags with g++ and clang++, C++17 and C++20, exceptions on and off; and
# misuse (below C++17, attr<T> of a type it cannot read) answered with one
# error.  Once, in the host's native builds: the headers are the same for
# every target.
if(NOT CMAKE_CROSSCOMPILING AND NOT TARN_SANITIZE)
  find_program(TARN_GXX g++)
  find_program(TARN_CLANGXX clang++)
  file(GLOB _strict_sources CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/examples/*.cpp)
  # The XPath header has no example; its tests use all of it.
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/../xpath_test.cpp)
    list(APPEND _strict_sources ${CMAKE_CURRENT_LIST_DIR}/../xpath_test.cpp)
  endif()
  set(_includes ${PROJECT_SOURCE_DIR}/include ${TARN_GENERATED_INCLUDE}
      ${CMAKE_CURRENT_LIST_DIR}/../support)
  foreach(cxx IN ITEMS TARN_GXX TARN_CLANGXX)
    if(NOT ${cxx})
      continue()
    endif()
    get_filename_component(_name ${${cxx}} NAME)
    foreach(std 17 20)
      foreach(exceptions on off)
        add_test(NAME cxx_strict_${_name}_${std}_exceptions_${exceptions}
          COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/check_cxx_strict.sh
            ${${cxx}} ${std} ${exceptions} ${_includes} -- ${_strict_sources})
      endforeach()
    endforeach()
    add_test(NAME cxx_misuse_${_name}
      COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/check_cxx_misuse.sh ${${cxx}}
        ${CMAKE_CURRENT_BINARY_DIR}/cxx_misuse_${_name} ${_includes})
  endforeach()
endif()
