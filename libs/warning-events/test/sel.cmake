# Tests of the SEL warning call.
bmc_e2e_test(sel_warning_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/sel_warning_e2e_test.cpp
  LIBS sorrel bmc_dbus)
