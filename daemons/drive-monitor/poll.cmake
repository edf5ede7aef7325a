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
target_link_libraries(dravik_rules PUBLIC dravik_core bmc_dbus bmc_journal)

bmc_unit_test(dravik_rules_test
  SOURCES ${DRAVIK_POLL_DIR}/test/slot_warnings_test.cpp
          ${DRAVIK_POLL_DIR}/test/drive_leds_test.cpp
          ${DRAVIK_POLL_DIR}/test/drive_inventory_test.cpp
          ${DRAVIK_POLL_DIR}/test/drive_read_test.cpp
  LIBS dravik_rules sorrel_static)
target_include_directories(dravik_rules_test PRIVATE ${DRAVIK_POLL_DIR}/test)

# ---- dravik_poll: the poll cycle on the monitor object ----
# The rest needs dravikd's targets, which may be defined after this file:
# it runs at the end of the directory.
function(dravik_poll_join_dravikd)
  if(NOT TARGET dravik_app OR NOT TARGET dravikd)
    return()
  endif()
  add_library(dravik_poll STATIC ${DRAVIK_POLL_DIR}/drive_poll.cpp)
  target_link_libraries(dravik_poll PUBLIC dravik_rules dravik_app dravik_hosted sorrel)

  # dravikd runs this poll cycle in place of the idle stand-in.
  get_target_property(sources dravikd SOURCES)
  list(FILTER sources EXCLUDE REGEX "poll_stub\\.cpp$")
  set_target_properties(dravikd PROPERTIES SOURCES "${sources}")
  target_link_libraries(dravikd PRIVATE dravik_poll)

  # End to end: the shipped dravikd on the simulated platform (native only).
  if(CMAKE_CROSSCOMPILING)
    return()
  endif()
  bmc_e2e_test(dravik_poll_e2e_test
    SOURCES ${DRAVIK_POLL_DIR}/test/drive_poll_e2e_test.cpp
    LIBS bmc_dbus sorrel sim_testlib sim-hw-testing)
  target_include_directories(dravik_poll_e2e_test PRIVATE ${DRAVIK_POLL_DIR}/test)
  target_compile_definitions(dravik_poll_e2e_test PRIVATE DRAVIKD_PATH="$<TARGET_FILE:dravikd>")
  add_dependencies(dravik_poll_e2e_test dravikd fake-services journal-capture sim-i2c-preload)
  set_tests_properties(dravik_poll_e2e_test PROPERTIES ENVIRONMENT SIM_GPIO=1)
endfunction()
cmake_language(DEFER CALL dravik_poll_join_dravikd)
