# libvmdisk: the target `vmdisk` and its objects `vmdisk_obj`, for the main
# build (x86-64, for the sanitizer runs and the benchmark) and the x86-32
# sub-build (the deliverable).
set(VMDISK_DIR ${CMAKE_CURRENT_LIST_DIR})
# The JNI headers of the JDK (the same for both word sizes): those of
# JAVA_HOME, else of the JDK whose javac is on the PATH. The library links
# no JVM.
if(NOT JAVA_HOME AND NOT DEFINED ENV{JAVA_HOME})
  find_package(Java COMPONENTS Development)
  if(Java_JAVAC_EXECUTABLE)
    get_filename_component(vmdisk_javac ${Java_JAVAC_EXECUTABLE} REALPATH)
    get_filename_component(JAVA_HOME ${vmdisk_javac}/../.. ABSOLUTE)
  endif()
endif()
find_package(JNI REQUIRED OPTIONAL_COMPONENTS JVM)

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
