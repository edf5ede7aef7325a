# The IPMI SEL warning call of libsorrel, over our D-Bus layer.
target_sources(sorrel_obj PRIVATE ${CMAKE_CURRENT_LIST_DIR}/sel_warning.cpp)
target_link_libraries(sorrel_obj PRIVATE bmc_dbus)
