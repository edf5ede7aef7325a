# Cross build for the BMC (32-bit ARM, hard float) with Debian's multiarch packages.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm-static)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# The armhf packages that cannot be installed beside their native twins,
# unpacked by scripts/deps, come before the multiarch ones under "/".
get_filename_component(armhf_extra "${CMAKE_CURRENT_LIST_DIR}/../build/armhf-extra" ABSOLUTE)
set(CMAKE_FIND_ROOT_PATH ${armhf_extra} /)
