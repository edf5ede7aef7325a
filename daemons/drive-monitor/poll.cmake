# dravikd's poll cycle, slot warnings, drive LEDs and inventory publishing;
# included at the end of this directory's CMakeLists.txt.
set(DRAVIK_POLL_DIR ${CMAKE_CURRENT_LIST_DIR}/poll)

# ---- dravik_rules: what the poll decides and writes, without the cycle ----
# libsorrel is left to the final link (dravikd links the shared library,
# unit tests the static one).
add_library(dravik_rules STATIC
  ${DRAVIK_POLL_DIR}/drive_inventory.cpp
  ${DRAVIK_POLL_DIR}/drive_leds.cpp
  ${DRAVIK_POLL_DIR}/drive_read.cpp
  ${DRAVIK_POLL_DIR}/property_bus.cpp
  ${DRAVIK_POLL_DIR}/slot_warnings.cpp)
target_include_directories(dravik_rules PUBLIC ${DRAVIK_POLL_DIR}
  $<TARGET_PROPERTY:sorrel_obj,INTERFACE_INCLUDE_DIRECTORIES>)
target_link_libraries(dravik_rules PUBLIC dravik_core bmc_dbus bmc_journal bmc_critical_led)

bmc_unit_test(dravik_rules_test
  SOURCES ${DRAVIK_POLL_DIR}/test/slot_warnings_test.cpp
          ${DRAVIK_POLL_DIR}/test/drive_leds_test.cpp
          ${DRAVIK_POLL_DIR}/test/drive_inventory_test.cpp
          ${DRAVIK_POLL_DIR}/test/drive_read_test.cpp
  LIBS dravik_rules sorrel_static)
target_include_directories(dravik_rules_test PRIVATE ${DRAVIK_POLL_DIR}/test)

# ---- dravik_poll: the poll cycle on the monitor object ----
if(NOT EXISTS ${CMAKE_CURRENT_LIST_DIR}/dravikd.cmake)
  return()
endif()
add_library(dravik_poll STATIC ${DRAVIK_POLL_DIR}/drive_poll.cpp)
target_link_libraries(dravik_poll PUBLIC dravik_rules dravik_app dravik_hosted sorrel)

bmc_unit_test(dravik_poll_test
  SOURCES ${DRAVIK_POLL_DIR}/test/drive_poll_test.cpp
  LIBS dravik_poll)
target_include_directories(dravik_poll_test PRIVATE ${DRAVIK_POLL_DIR}/test)

# dravikd.cmake links dravik_poll when it comes after this file; when it
# came first, dravikd still has the idle stand-in, swapped here at the end
# of the directory.
function(dravik_poll_replace_stub)
  if(NOT TARGET dravikd)
    return()
  endif()
  get_target_property(sources dravikd SOURCES)
  if(NOT sources MATCHES "poll_stub\\.cpp")
    return()
  endif()
  list(FILTER sources EXCLUDE REGEX "poll_stub\\.cpp$")
  set_target_properties(dravikd PROPERTIES SOURCES "${sources}")
  target_link_libraries(dravikd PRIVATE dravik_poll)
endfunction()
cmake_language(DEFER CALL dravik_poll_replace_stub)

# ---- end to end: the shipped dravikd on the simulated platform ----
if(NOT CMAKE_CROSSCOMPILING)
  bmc_e2e_test(dravik_poll_e2e_test
    SOURCES ${DRAVIK_POLL_DIR}/test/drive_poll_e2e_test.cpp
    LIBS bmc_dbus sorrel sim_testlib sim-hw-testing)
  target_include_directories(dravik_poll_e2e_test PRIVATE ${DRAVIK_POLL_DIR}/test)
  target_compile_definitions(dravik_poll_e2e_test PRIVATE DRAVIKD_PATH="$<TARGET_FILE:dravikd>")
  add_dependencies(dravik_poll_e2e_test dravikd fake-services journal-capture sim-i2c-preload)
  set_tests_properties(dravik_poll_e2e_test PROPERTIES ENVIRONMENT SIM_GPIO=1)
endif()
