# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the tarn authors
# tarn's XPath against libxml2's (a test-only dependency, libxml2-dev) over
# the fixtures of tests/data/xpath and the documents scripts/bench reads,
# with generated expressions.  Host Release builds only, like the corpus
# round trip: it compares with the machine's own libxml2 and files; the fuzz
# target xpath_fuzz runs the same comparison under the sanitizers.  Skipped
# when libxml2 is missing; missing documents are left out.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT CMAKE_CROSSCOMPILING
   AND CMAKE_BUILD_TYPE STREQUAL "Release" AND NOT TARN_SANITIZE)
  find_package(PkgConfig QUIET)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(TARN_LIBXML2 QUIET IMPORTED_TARGET libxml-2.0)
  endif()
  if(TARN_LIBXML2_FOUND)
    add_executable(tarn_xpath_differential
      ${CMAKE_CURRENT_LIST_DIR}/../corpus/xpath_differential.cpp)
    target_compile_options(tarn_xpath_differential PRIVATE ${TARN_WARNINGS})
    target_include_directories(tarn_xpath_differential PRIVATE
      ${CMAKE_CURRENT_LIST_DIR}/../support)
    target_link_libraries(tarn_xpath_differential PRIVATE tarn
      PkgConfig::TARN_LIBXML2)
    file(GLOB _xpath_fixtures ${CMAKE_CURRENT_LIST_DIR}/../data/xpath/*.xml)
    # The bench corpus (scripts/bench), and a few icons for SVG namespaces.
    file(GLOB _xpath_icons /usr/share/icons/Adwaita/scalable/places/*.svg)
    list(SORT _xpath_icons)
    list(SUBLIST _xpath_icons 0 3 _xpath_icons)
    add_test(NAME xpath_differential COMMAND tarn_xpath_differential
      ${_xpath_fixtures} ${_xpath_icons}
      /usr/share/fontconfig/conf.avail/30-metric-aliases.conf
      /usr/share/khronos-api/glx.xml /usr/share/X11/xkb/rules/evdev.xml
      /usr/share/xml/iso-codes/iso_639-3.xml
      /usr/share/mime/packages/freedesktop.org.xml
      /usr/share/khronos-api/gl.xml)
    set_tests_properties(xpath_differential PROPERTIES SKIP_RETURN_CODE 77)
  else()
    message(STATUS "libxml2 not found: the XPath differential is left out")
  endif()
endif()
