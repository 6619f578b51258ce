# Shared set-up of the standalone fuzz projects under fuzz/: nothing is built
# unless QUELT_FUZZ is on, libFuzzer needs clang, and every target compiles
# with the same sanitizers (QUELT_FUZZ_SANITIZERS; link with
# -fsanitize=fuzzer,address,undefined).
# A macro, so that its return() ends the including project's list file.
macro(quelt_fuzz_setup)
  option(QUELT_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
  if(NOT QUELT_FUZZ)
    message(STATUS "QUELT_FUZZ is OFF: no fuzz targets")
    return()
  endif()
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "The fuzz targets need clang (CMAKE_CXX_COMPILER=clang++)")
  endif()
  set(CMAKE_CXX_STANDARD 20)
  set(CMAKE_CXX_STANDARD_REQUIRED ON)
  set(CMAKE_CXX_EXTENSIONS OFF)
  set(QUELT_FUZZ_SANITIZERS -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
      -fno-omit-frame-pointer)
endmacro()
