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

get_filename_component(QUELT_FUZZ_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

# A fuzz target: its sources compiled with the sanitizers and linked with
# libFuzzer.
function(quelt_fuzz_target name)
  add_executable(${name} ${ARGN})
  target_compile_options(${name} PRIVATE ${QUELT_FUZZ_SANITIZERS} -g -O1)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
endfunction()

# A static library of the wallet core's Qt-free cell layer (cells, bags of
# cells, standard addresses, dictionaries) and the sources that follow the
# name, compiled with the sanitizers; targets linking it add -fsanitize=fuzzer.
# Needs OpenSSL found.
function(quelt_fuzz_cell_library name)
  set(dir "${QUELT_FUZZ_ROOT}/platform/walletcore")
  add_library(${name} STATIC
    ${dir}/Crc.cpp
    ${dir}/BigInt.cpp
    ${dir}/Sha256.cpp
    ${dir}/Cell.cpp
    ${dir}/CellBuilder.cpp
    ${dir}/CellSlice.cpp
    ${dir}/Boc.cpp
    ${dir}/StdAddress.cpp
    ${dir}/Hashmap.cpp
    ${ARGN})
  target_include_directories(${name} PUBLIC ${dir} ${dir}/../common/text)
  target_compile_options(${name} PUBLIC ${QUELT_FUZZ_SANITIZERS} -g -O1)
  target_link_libraries(${name} PUBLIC OpenSSL::Crypto)
  target_link_options(${name} PUBLIC -fsanitize=address,undefined)
endfunction()
