# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the tarn authors
# Install rules, in three components a package can split along:
#   Runtime      the shared library (libtarn.so.N, the DLL) and the license
#   Development  the headers, the link library (libtarn.so, the import or the
#                static library), tarn.pc and the CMake package
#   Tools        tarnfmt and its manual page (examples/CMakeLists.txt)
# `cmake --install BUILD --component Runtime` installs one of them.
include(CMakePackageConfigHelpers)

install(TARGETS tarn EXPORT tarnTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime
    NAMELINK_COMPONENT Development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES include/tarn.h include/tarn.hpp include/tarn_xpath.hpp
  ${TARN_GENERATED_INCLUDE}/tarn_version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development)
install(FILES docs/manual.md DESTINATION ${CMAKE_INSTALL_DOCDIR}
  COMPONENT Development)
install(EXPORT tarnTargets NAMESPACE tarn::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/tarn COMPONENT Development)
# Whoever installs any part of tarn gets its license with it.
foreach(_component Runtime Development Tools)
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR}
    COMPONENT ${_component})
endforeach()
install(FILES README.md CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR}
  COMPONENT Development)

configure_package_config_file(cmake/tarnConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/tarnConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/tarn)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/tarnConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tarnConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/tarnConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/tarn COMPONENT Development)

if(WIN32 AND TARN_SHARED)
  set(TARN_PC_LIB ${TARN_DLL_NAME})
else()
  set(TARN_PC_LIB tarn)
endif()
# A static build needs nothing beyond libc (the C++ runtime stays out, see
# TarnStatic.cmake), so Libs.private names only what the sanitizers add.
set(TARN_PC_LIBS_PRIVATE "")
set(TARN_PC_CFLAGS_STATIC "")
if(NOT TARN_SHARED)
  if(TARN_SANITIZE)
    set(TARN_PC_LIBS_PRIVATE "-fsanitize=address,undefined")
  endif()
  if(WIN32)
    set(TARN_PC_CFLAGS_STATIC " -DTARN_STATIC")
  endif()
endif()
# From <prefix>/<libdir>/pkgconfig back up to <prefix>.
file(RELATIVE_PATH TARN_PC_UP /p/${CMAKE_INSTALL_LIBDIR}/pkgconfig /p)
string(REGEX REPLACE "/$" "" TARN_PC_UP "${TARN_PC_UP}")
configure_file(cmake/tarn.pc.in ${CMAKE_CURRENT_BINARY_DIR}/tarn.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tarn.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT Development)
