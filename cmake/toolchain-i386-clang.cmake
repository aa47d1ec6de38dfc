# The fuzzing build: 32-bit x86 code from clang 14, for libFuzzer.
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-i386.cmake)
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
