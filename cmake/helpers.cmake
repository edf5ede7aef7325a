# Shared helpers for components and their tests.

set(SANDBOX ${PROJECT_SOURCE_DIR}/sim/sandbox)

# The packages a component uses, found by the component itself; once per
# directory, so that several components may ask for one.
macro(bmc_find_systemd)
  if(NOT TARGET PkgConfig::SYSTEMD)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
  endif()
endmacro()

macro(bmc_find_json)
  if(NOT TARGET nlohmann_json::nlohmann_json)
    find_package(nlohmann_json 3 REQUIRED)
  endif()
endmacro()

find_package(Threads REQUIRED)
# GoogleTest and its discovery, for the test helpers below; looked for only
# when the tests are built. Found once here, at file scope: GoogleTest's
# discovery script is named by a variable that include(GoogleTest) sets in
# the scope that includes it.
if(BUILD_TESTING)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

# A component's test directory, configured only when the tests are built.
function(bmc_add_tests dir)
  if(BUILD_TESTING)
    add_subdirectory(${dir})
  endif()
endfunction()

# The static twin of a library's objects (and what else its tests need),
# with its internals reachable, for unit tests; none without them.
function(bmc_static_for_tests name)
  if(BUILD_TESTING)
    add_library(${name} STATIC)
    target_link_libraries(${name} PUBLIC ${ARGN})
  endif()
endfunction()

# Unit test: a GoogleTest binary that runs anywhere, also under qemu for armhf.
# PREFIX goes before each discovered test's name, for a source built twice;
# TIMEOUT (seconds, default 300) is each discovered test's.
function(bmc_unit_test name)
  cmake_parse_arguments(T "" "PREFIX;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gmock Threads::Threads)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    TEST_PREFIX "${T_PREFIX}" PROPERTIES LABELS unit TIMEOUT ${T_TIMEOUT})
endfunction()

# End-to-end test: a GoogleTest binary run whole inside the sandbox (private
# mount namespace and bus); native only. TIMEOUT (seconds, default 600) is
# the whole program's.
function(bmc_e2e_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;ARGS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gmock Threads::Threads)
  if(NOT CMAKE_CROSSCOMPILING)
    add_test(NAME ${name} COMMAND ${SANDBOX} ${T_ARGS} -- $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES LABELS "e2e;native-only" TIMEOUT ${T_TIMEOUT})
  endif()
endfunction()

# Compares the defined dynamic symbols of a shared object (demangled) with
# list files, one symbol per line; a missing or extra export fails.
function(bmc_export_test target)
  if(NOT BUILD_TESTING)
    return()
  endif()
  add_test(NAME ${target}.exports
    COMMAND ${PROJECT_SOURCE_DIR}/cmake/check-exports ${CMAKE_NM} $<TARGET_FILE:${target}> ${ARGN})
  set_tests_properties(${target}.exports PROPERTIES LABELS unit)
endfunction()
