# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the tarn authors
#
# tarn.hpp must work without exceptions and RTTI, as the library itself is
# built: the same tests again (every tests/cxx*_test.cpp), compiled that way.
file(GLOB TARN_CXX_TESTS CONFIGURE_DEPENDS
     ${CMAKE_CURRENT_LIST_DIR}/../cxx*_test.cpp)
add_executable(tarn_cxx_noexcept_test ${TARN_CXX_TESTS})
target_compile_options(tarn_cxx_noexcept_test PRIVATE ${TARN_WARNINGS}
  -fno-exceptions -fno-rtti)
target_link_libraries(tarn_cxx_noexcept_test PRIVATE -Wl,--whole-archive
  tarn_test_support -Wl,--no-whole-archive tarn GTest::gtest_main)
target_compile_definitions(tarn_cxx_noexcept_test PRIVATE
  TARN_TEST_DATA="${CMAKE_CURRENT_LIST_DIR}/../data")
gtest_discover_tests(tarn_cxx_noexcept_test DISCOVERY_TIMEOUT 120
  TEST_PREFIX noexcept.
  PROPERTIES ENVIRONMENT "TARN_TEST_TMP=${CMAKE_CURRENT_BINARY_DIR}")
