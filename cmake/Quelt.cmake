# Build helpers shared by every module of the tree.
#
#   quelt_add_library(<target> SOURCES ... [QML_URI <Uri> QML_FILES ... RESOURCES ... [COMPILE_QML]]
#                     [PUBLIC_LIBS ...] [PRIVATE_LIBS ...] [INCLUDE_DIRS ...])
#   quelt_add_executable(<target> SOURCES ... LIBS ...)
#   quelt_add_test(<target> SOURCES ... [LIBS ...] [LABELS ...] [ENVIRONMENT ...] [NO_DISCOVER]
#                  [RUN_SERIAL] [LONG_HISTORY <regex>])
#   quelt_add_benchmark(<target> SOURCES ... [LIBS ...])
#
# Libraries are static. A library that carries a QML module registers its
# plugin globally; its QML files are compiled to bytecode when the library
# is built instead of when they are first loaded (with COMPILE_QML also to
# C++ for the bindings and functions whose types are all known); quelt_finalize() links every plugin into the application and
# into the QML test support so that `import Quelt.X` works everywhere.

include_guard(GLOBAL)

set(QUELT_WARNING_FLAGS -Wall -Wextra -Werror -Wno-error=deprecated-declarations)

function(quelt_apply_warnings target)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${QUELT_WARNING_FLAGS}>)
endfunction()

# Test and benchmark binaries are linked lean: hundreds of them each carry
# most of the tree, and with their debug sections a full build needs some
# 30 GB and much of its time goes to writing and compressing those sections.
# They keep their symbols (a crash still names its functions); code and data
# nothing refers to are dropped as in the program's own link, and lld links
# them where it is installed. -DQUELT_TEST_DEBUG_INFO=ON keeps the debug
# sections, for stepping through a test in a debugger.
option(QUELT_TEST_DEBUG_INFO "Keep debug sections in test and benchmark binaries" OFF)
find_program(QUELT_TEST_LLD ld.lld-16)
if(QUELT_TEST_LLD)
  file(REAL_PATH ${QUELT_TEST_LLD} _quelt_test_lld_path)
  get_filename_component(QUELT_TEST_LLD_DIR ${_quelt_test_lld_path} DIRECTORY)
endif()

function(quelt_lean_link target)
  target_link_options(${target} PRIVATE LINKER:--gc-sections)
  if(NOT QUELT_TEST_DEBUG_INFO)
    target_link_options(${target} PRIVATE LINKER:--strip-debug)
  endif()
  if(QUELT_TEST_LLD_DIR)
    target_link_options(${target} PRIVATE -fuse-ld=lld -B${QUELT_TEST_LLD_DIR})
  endif()
endfunction()

function(quelt_discover_modules)
  foreach(root IN LISTS ARGN)
    file(GLOB_RECURSE _lists CONFIGURE_DEPENDS LIST_DIRECTORIES false
         "${CMAKE_SOURCE_DIR}/${root}/*/CMakeLists.txt")
    list(SORT _lists)
    foreach(_list IN LISTS _lists)
      if(_list MATCHES "/node_modules/")
        continue()
      endif()
      get_filename_component(_dir "${_list}" DIRECTORY)
      file(RELATIVE_PATH _rel "${CMAKE_SOURCE_DIR}" "${_dir}")
      add_subdirectory("${_dir}" "${CMAKE_BINARY_DIR}/${_rel}")
    endforeach()
  endforeach()
endfunction()

function(quelt_add_library target)
  cmake_parse_arguments(A "COMPILE_QML" "QML_URI" "SOURCES;QML_FILES;RESOURCES;PUBLIC_LIBS;PRIVATE_LIBS;INCLUDE_DIRS;QML_DEPENDENCIES" ${ARGN})
  if(A_QML_URI)
    if(A_COMPILE_QML)
      # The compiler types a binding only when it knows every type it
      # touches, Qt Quick's included.
      list(APPEND A_QML_DEPENDENCIES QtQuick)
    endif()
    qt_add_library(${target} STATIC)
    string(REPLACE "." "_" _uri_id "${A_QML_URI}")
    string(REPLACE "." "/" _uri_path "${A_QML_URI}")
    qt_add_qml_module(${target}
      URI ${A_QML_URI}
      VERSION 1.0
      RESOURCE_PREFIX /qt/qml
      OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/qml/${_uri_path}
      PLUGIN_TARGET ${target}plugin
      CLASS_NAME ${_uri_id}Plugin
      SOURCES ${A_SOURCES}
      QML_FILES ${A_QML_FILES}
      RESOURCES ${A_RESOURCES}
      DEPENDENCIES ${A_QML_DEPENDENCIES})
    if(NOT A_COMPILE_QML)
      # Bytecode only: the views behave exactly as when compiled from source
      # at run time, but a first start (no QML disk cache yet) need not
      # compile every view before its first frame.
      set_target_properties(${target} PROPERTIES QT_QMLCACHEGEN_ARGUMENTS --only-bytecode)
    endif()
    set_property(GLOBAL APPEND PROPERTY QUELT_QML_PLUGINS ${target}plugin)
    set_property(GLOBAL APPEND PROPERTY QUELT_QML_PLUGIN_CLASSES ${_uri_id}Plugin)
    quelt_apply_warnings(${target}plugin)
  else()
    add_library(${target} STATIC ${A_SOURCES})
    if(A_RESOURCES)
      qt_add_resources(${target} "${target}_resources" PREFIX "/${target}" FILES ${A_RESOURCES})
    endif()
  endif()
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${A_INCLUDE_DIRS})
  target_link_libraries(${target} PUBLIC Qt6::Core ${A_PUBLIC_LIBS} PRIVATE ${A_PRIVATE_LIBS})
  quelt_apply_warnings(${target})
endfunction()

function(quelt_add_executable target)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  qt_add_executable(${target} ${A_SOURCES})
  target_link_libraries(${target} PRIVATE ${A_LIBS})
  quelt_apply_warnings(${target})
endfunction()

# Gives every test discovered from `target`'s binary the test property
# `property` = `value`: the tests exist only once ctest has listed them, so a
# script it reads after the discovery (<target>_<suffix>.cmake) sets it.
function(quelt_discovered_tests_property target suffix property value)
  set(_script "${CMAKE_CURRENT_BINARY_DIR}/${target}_${suffix}.cmake")
  file(GENERATE OUTPUT "${_script}" CONTENT
    "if(${target}_TESTS)\n  set_tests_properties(\${${target}_TESTS} PROPERTIES ${property} \"${value}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_script}")
endfunction()

function(quelt_add_test target)
  cmake_parse_arguments(A "NO_DISCOVER;RUN_SERIAL" "TIMEOUT;LONG_HISTORY" "SOURCES;LIBS;LABELS;ENVIRONMENT;RESOURCE_LOCK" ${ARGN})
  add_executable(${target} ${A_SOURCES})
  target_link_libraries(${target} PRIVATE quelt_test_main GTest::gtest GTest::gmock ${A_LIBS})
  quelt_apply_warnings(${target})
  quelt_lean_link(${target})
  # The environment of a test is applied by the shared test main (values
  # already set in the real environment win), so it holds however the test
  # binary is started: by ctest, by hand or under a debugger.
  set(_env "QUELT_TEST_OUTPUT_DIR=${CMAKE_BINARY_DIR}/test-output" ${A_ENVIRONMENT})
  list(JOIN _env "\n" _env_joined)
  target_compile_definitions(${target} PRIVATE "QUELT_TEST_ENVIRONMENT=\"${_env_joined}\"")
  target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/TestEnvironment.cpp)
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  if(QUELT_SANITIZE)
    # The sanitizer run records a full stack for every allocation and every
    # free, unwound without frame pointers through the system's libraries
    # (scripts/test.sh): code that allocates in a tight loop, such as the
    # database key derivation inside OpenSSL, runs some 25 times slower.
    math(EXPR A_TIMEOUT "${A_TIMEOUT} * 5")
  endif()
  if(A_NO_DISCOVER)
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES TIMEOUT ${A_TIMEOUT})
    if(A_LABELS)
      set_tests_properties(${target} PROPERTIES LABELS "${A_LABELS}")
    endif()
  else()
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT ${A_TIMEOUT})
    # Discovered tests take their properties through a flattened argument
    # list, which would split several labels apart; a script run after the
    # discovery gives every discovered test the whole label list instead.
    if(A_LABELS)
      set(_labels_script "${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake")
      set(_content "if(${target}_TESTS)\n  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${A_LABELS}\")\nendif()\n")
      # Tests that first write a room history longer than a server's
      # ordinary message limit lets a run wait out (tens of minutes) carry
      # long-history too, so a tier against such a server can leave them out.
      if(A_LONG_HISTORY)
        string(APPEND _content
          "foreach(_test IN LISTS ${target}_TESTS)\n  if(_test MATCHES \"${A_LONG_HISTORY}\")\n"
          "    set_tests_properties(\"\${_test}\" PROPERTIES LABELS \"${A_LABELS};long-history\")\n  endif()\nendforeach()\n")
      endif()
      file(GENERATE OUTPUT "${_labels_script}" CONTENT "${_content}")
      set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_labels_script}")
    endif()
    # Tests with live media run alone on the machine, each in its own
    # process (a process stands for one machine to a server's limits).
    if(A_RUN_SERIAL)
      quelt_discovered_tests_property(${target} serial RUN_SERIAL TRUE)
    endif()
    # Tests that share one thing of the test session (the test settings file,
    # a well-known name on the session bus) run one at a time.
    if(A_RESOURCE_LOCK)
      quelt_discovered_tests_property(${target} locks RESOURCE_LOCK "${A_RESOURCE_LOCK}")
    endif()
  endif()
endfunction()

function(quelt_add_benchmark target)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${A_SOURCES})
  target_link_libraries(${target} PRIVATE benchmark::benchmark ${A_LIBS})
  quelt_apply_warnings(${target})
  quelt_lean_link(${target})
  set_property(GLOBAL APPEND PROPERTY QUELT_BENCHMARKS ${target})
endfunction()

# Links every QML plugin into the targets that load QML, and adds a target
# that builds all benchmarks.
function(quelt_finalize)
  get_property(_plugins GLOBAL PROPERTY QUELT_QML_PLUGINS)
  get_property(_classes GLOBAL PROPERTY QUELT_QML_PLUGIN_CLASSES)
  set(_src "// Generated: imports every static QML plugin of the tree.\n#include <QtQml/qqmlextensionplugin.h>\n")
  foreach(_c IN LISTS _classes)
    string(APPEND _src "Q_IMPORT_QML_PLUGIN(${_c})\n")
  endforeach()
  string(APPEND _src "namespace quelt { void importQmlPlugins() {} }\n")
  file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/generated/QueltQmlPlugins.cpp" CONTENT "${_src}")
  add_library(quelt_qml_plugins STATIC "${CMAKE_BINARY_DIR}/generated/QueltQmlPlugins.cpp")
  target_link_libraries(quelt_qml_plugins PUBLIC Qt6::Qml ${_plugins})
  get_property(_benches GLOBAL PROPERTY QUELT_BENCHMARKS)
  if(_benches)
    add_custom_target(benchmarks DEPENDS ${_benches})
  endif()
endfunction()
