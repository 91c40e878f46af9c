# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the tarn authors
# Warnings are errors in tarn's own builds: library, tests, tools, the C
# header check.  A parent project that vendors tarn gets the warnings only,
# so its own flags (say -Wsign-conversion) cannot break the build.
set(TARN_WARNINGS -Wall -Wextra -Wshadow)
if(TARN_WERROR)
  list(APPEND TARN_WARNINGS -Werror)
endif()
