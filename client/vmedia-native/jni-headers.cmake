# The JNI headers of the JDK (the same for both word sizes): those of
# JAVA_HOME, else of the JDK whose javac is on the PATH. libvmdisk links no
# JVM. Without them the configure stops, before anything is built.
if(NOT JAVA_HOME AND NOT DEFINED ENV{JAVA_HOME})
  find_package(Java COMPONENTS Development)
  if(Java_JAVAC_EXECUTABLE)
    get_filename_component(vmdisk_javac ${Java_JAVAC_EXECUTABLE} REALPATH)
    get_filename_component(JAVA_HOME ${vmdisk_javac}/../.. ABSOLUTE)
  endif()
endif()
find_package(JNI OPTIONAL_COMPONENTS JVM)
if(NOT JNI_FOUND)
  message(FATAL_ERROR "libvmdisk needs the JNI headers of a JDK, and none was found: install "
    "the Debian package openjdk-17-jdk-headless (scripts/deps does) or give JAVA_HOME")
endif()
