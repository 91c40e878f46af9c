# Warnings are errors everywhere: library, tests, examples, the C header check.
set(TARN_WARNINGS -Wall -Wextra -Werror)
