# dravikd's hosted D-Bus objects, start-up and process; included at the end
# of this directory's CMakeLists.txt.
set(DRAVIKD_DIR ${CMAKE_CURRENT_LIST_DIR})

# ---- dravik_hosted: inventory items and temperature sensors on D-Bus ----
add_library(dravik_hosted STATIC
  ${DRAVIKD_DIR}/hosted/disk_item.cpp
  ${DRAVIKD_DIR}/hosted/nvme_ssd.cpp
  ${DRAVIKD_DIR}/hosted/object_managers.cpp)
target_include_directories(dravik_hosted PUBLIC ${DRAVIKD_DIR}/hosted)
target_link_libraries(dravik_hosted PUBLIC bmc_dbus)

# ---- dravik_app: the monitor object, its timer and start-up ----
add_library(dravik_app STATIC
  ${DRAVIKD_DIR}/app/event_loop.cpp
  ${DRAVIKD_DIR}/app/nvme.cpp
  ${DRAVIKD_DIR}/app/startup.cpp)
target_include_directories(dravik_app PUBLIC ${DRAVIKD_DIR}/app)
target_link_libraries(dravik_app PUBLIC
  dravik_core dravik_hosted sorrel bmc_dbus bmc_journal PkgConfig::SYSTEMD)

# ---- dravikd ----
# The poll cycle (dravik_poll) defines makePollCycle; while it is not in the
# build, poll_stub.cpp stands in. Whichever of the two parts comes second
# makes the swap.
if(TARGET dravik_poll)
  add_executable(dravikd ${DRAVIKD_DIR}/app/main.cpp)
  target_link_libraries(dravikd PRIVATE dravik_poll)
else()
  add_executable(dravikd
    ${DRAVIKD_DIR}/app/main.cpp
    ${DRAVIKD_DIR}/app/poll_stub.cpp)
endif()
target_link_libraries(dravikd PRIVATE
  dravik_app dravik_core dravik_hosted sorrel bmc_dbus PkgConfig::SYSTEMD)

# ---- tests ----
bmc_unit_test(dravik_hosted_test
  SOURCES ${DRAVIKD_DIR}/hosted/test/hosted_test.cpp
  LIBS dravik_hosted)
bmc_e2e_test(dravik_hosted_e2e_test
  SOURCES ${DRAVIKD_DIR}/hosted/test/hosted_e2e_test.cpp
  LIBS dravik_hosted sim_testlib)
bmc_e2e_test(dravikd_e2e_test
  SOURCES ${DRAVIKD_DIR}/app/test/timer_e2e_test.cpp
          ${DRAVIKD_DIR}/app/test/dravikd_e2e_test.cpp
  LIBS dravik_app sorrel sim-hw-testing sim_testlib)
target_compile_definitions(dravikd_e2e_test PRIVATE
  DRAVIKD_PATH="$<TARGET_FILE:dravikd>")
add_dependencies(dravikd_e2e_test dravikd sim-i2c-preload journal-capture)
