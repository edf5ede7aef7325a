# libvmdisk: the target `vmdisk` and its objects `vmdisk_obj`, for the main
# build (x86-64, for the sanitizer runs and the benchmark) and the x86-32
# sub-build (the deliverable).
set(VMDISK_DIR ${CMAKE_CURRENT_LIST_DIR})
include(${VMDISK_DIR}/jni-headers.cmake)

add_library(vmdisk_obj OBJECT
  ${VMDISK_DIR}/src/device_io.cpp
  ${VMDISK_DIR}/src/device_list.cpp
  ${VMDISK_DIR}/src/linux-cdrom.cpp
  ${VMDISK_DIR}/src/linux-disk.cpp
  ${VMDISK_DIR}/src/utf16.cpp)
target_include_directories(vmdisk_obj PUBLIC ${VMDISK_DIR}/include)
target_compile_definitions(vmdisk_obj PUBLIC _FILE_OFFSET_BITS=64)

add_library(vmdisk SHARED ${VMDISK_DIR}/src/nbd-jni.cpp)
target_include_directories(vmdisk PRIVATE ${JNI_INCLUDE_DIRS})
target_link_libraries(vmdisk PRIVATE vmdisk_obj)
# Only the natives; template code of the standard library stays local.
target_link_options(vmdisk PRIVATE -Wl,--version-script=${VMDISK_DIR}/vmdisk.map)
set_target_properties(vmdisk PROPERTIES LINK_DEPENDS ${VMDISK_DIR}/vmdisk.map)
