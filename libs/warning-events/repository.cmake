# The component event repository in libsorrel's build (18-byte header).
include(${CMAKE_SOURCE_DIR}/common/compbook/compbook.cmake)
compbook_add_to(sorrel_obj)
compbook_add_tests()
