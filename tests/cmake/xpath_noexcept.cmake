# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the tarn authors
#
# tarn_xpath.hpp, like tarn.hpp, must work without exceptions and RTTI: the
# same tests again, compiled that way.
add_executable(tarn_xpath_noexcept_test ${CMAKE_CURRENT_LIST_DIR}/../xpath_test.cpp)
target_compile_options(tarn_xpath_noexcept_test PRIVATE ${TARN_WARNINGS}
  -fno-exceptions -fno-rtti)
target_link_libraries(tarn_xpath_noexcept_test PRIVATE -Wl,--whole-archive
  tarn_test_support -Wl,--no-whole-archive tarn GTest::gtest_main)
gtest_discover_tests(tarn_xpath_noexcept_test DISCOVERY_TIMEOUT 120
  TEST_PREFIX noexcept.)
