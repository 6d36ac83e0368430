# Installing tessel: the public headers, the plug-in, the tessel command with
# its man page and bash completion, the Python module (src/python/CMakeLists.txt
# installs it), a CMake package configuration (find_package(tessel)), a
# pkg-config file, the example host's sources and example values, the licence
# and the changes, and a Debian package (cpack -G DEB).
#
# What is installed needs nothing built beyond the plug-in and the command
# (./demo.sh builds only these): the man page is written at install time, and
# a Python module that was not built is left out.
include(CMakePackageConfigHelpers)

# The plug-in, the command and the Python module are stripped as they are
# installed, whatever the build type: a prefix of a few MB, not of the
# debugging information of a RelWithDebInfo build.
option(TESSEL_INSTALL_STRIP "Strip the installed plug-in, command and Python module" ON)
if(TESSEL_INSTALL_STRIP)
  install(CODE "set(CMAKE_INSTALL_DO_STRIP TRUE)")
endif()

install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/tessel DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The plug-in is loaded with dlopen, never linked: no soname, no symlinks.
install(TARGETS tessel LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS tessel_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The Python module, where the prefix's interpreter looks: Debian's own folder
# under /usr (the package), the version's dist-packages under any other prefix
# (/usr/local: on Debian's path; elsewhere: PYTHONPATH). A build that made
# only the command (./demo.sh) has none to install.
if(TARGET tessel_python)
  install(CODE "
    if(CMAKE_INSTALL_PREFIX MATCHES \"/usr/?$\" AND NOT CMAKE_INSTALL_PREFIX MATCHES \"/local/?$\")
      set(tessel_py_dir \"\${CMAKE_INSTALL_PREFIX}/lib/python3/dist-packages\")
    else()
      set(tessel_py_dir \"\${CMAKE_INSTALL_PREFIX}/lib/${TESSEL_PYTHON_MINOR}/dist-packages\")
    endif()
    if(EXISTS \"$<TARGET_FILE:tessel_python>\")
      file(INSTALL DESTINATION \"\${tessel_py_dir}\" TYPE MODULE FILES \"$<TARGET_FILE:tessel_python>\")
      if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_STRIP}\" \"\$ENV{DESTDIR}\${tessel_py_dir}/$<TARGET_FILE_NAME:tessel_python>\")
      endif()
    else()
      message(STATUS \"Not installed: the Python module, which this build has not made\")
    endif()
  ")
endif()

# The man page, written by the built command from its own help at install
# time (cmake/man.cmake).
set(TESSEL_MAN_PAGE ${CMAKE_BINARY_DIR}/tessel.1)
install(CODE "
  execute_process(COMMAND \"${CMAKE_COMMAND}\" -DTESSEL=$<TARGET_FILE:tessel_cli> -DOUT=${TESSEL_MAN_PAGE}
                  -DVERSION=${PROJECT_VERSION} -P \"${CMAKE_SOURCE_DIR}/cmake/man.cmake\" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR \"cannot write the man page of the tessel command\")
  endif()
")
install(FILES ${TESSEL_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# Completion of the command's names, options and arguments in bash.
install(FILES ${CMAKE_SOURCE_DIR}/tool/completion.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME tessel)

# The package configuration: relocatable, everything relative to the prefix
# it is found under.
set(TESSEL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tessel)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/tesselConfig.cmake.in
  ${CMAKE_BINARY_DIR}/tesselConfig.cmake
  INSTALL_DESTINATION ${TESSEL_CMAKE_DIR}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_BINDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/tesselConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/tesselConfig.cmake ${CMAKE_BINARY_DIR}/tesselConfigVersion.cmake
  DESTINATION ${TESSEL_CMAKE_DIR})

# pkg-config: the prefix is found from the .pc file's own folder.
file(RELATIVE_PATH TESSEL_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" TESSEL_PC_TO_PREFIX "${TESSEL_PC_TO_PREFIX}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/tessel.pc.in ${CMAKE_BINARY_DIR}/tessel.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/tessel.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The example host, for building against the installed package, and the
# values of the README's tour.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/host ${CMAKE_SOURCE_DIR}/examples/values
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The Debian package. Its dependencies are the packages of the shared
# libraries the plug-in and the command load (dpkg-shlibdeps finds them and
# their versions); without dpkg-shlibdeps the same list is given by name.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessel)
set(CPACK_PACKAGE_VENDOR "tessel developers")
# The package's maintainer: by default whoever made the commit the clone is
# at, else the project's developers at an address that cannot be a real one.
if(NOT DEFINED TESSEL_PACKAGE_MAINTAINER)
  set(maintainer "")
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 "--format=%an <%ae>" WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                    OUTPUT_VARIABLE maintainer OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0 OR NOT maintainer MATCHES "^[^<>]+ <[^<> ]+@[^<> ]+>$")
      set(maintainer "")
    endif()
  endif()
  if(maintainer STREQUAL "")
    set(maintainer "tessel developers <tessel-developers@invalid>")
  endif()
  set(TESSEL_PACKAGE_MAINTAINER "${maintainer}" CACHE STRING "The Debian package's maintainer: Name <address>")
endif()
set(CPACK_PACKAGE_CONTACT "${TESSEL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TESSEL_PACKAGE_MAINTAINER}")

# The licence, the changes, and the licence in Debian's machine-readable
# format (/usr/share/doc/tessel/copyright in the package), made from LICENSE:
# its copyright line, and its text with each line indented and blank lines
# as " .".
file(STRINGS ${CMAKE_SOURCE_DIR}/LICENSE TESSEL_COPYRIGHT REGEX "^Copyright ")
string(REGEX REPLACE "^Copyright (\\(c\\) )?" "" TESSEL_COPYRIGHT "${TESSEL_COPYRIGHT}")
file(READ ${CMAKE_SOURCE_DIR}/LICENSE TESSEL_LICENSE_TEXT)
string(REGEX REPLACE "^.*Copyright [^\n]*\n\n" "" TESSEL_LICENSE_TEXT "${TESSEL_LICENSE_TEXT}")
string(STRIP "${TESSEL_LICENSE_TEXT}" TESSEL_LICENSE_TEXT)
string(REPLACE "\n\n" "\n.\n" TESSEL_LICENSE_TEXT "${TESSEL_LICENSE_TEXT}")
string(REPLACE "\n" "\n " TESSEL_LICENSE_TEXT " ${TESSEL_LICENSE_TEXT}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/copyright.in ${CMAKE_BINARY_DIR}/copyright @ONLY)
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/CHANGELOG.md ${CMAKE_BINARY_DIR}/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ASN.1 run-time library (plug-in, headers and command)")
set(CPACK_PACKAGE_DESCRIPTION
  "tessel encodes and decodes ASN.1 values under BER, CER, DER, PER, OER and the\n text rules from project metadata loaded at run time, without generated code.\n The package holds the plug-in libtessel.so, the public C++ headers, a CMake\n package configuration and pkg-config file for hosts, and the tessel command")
if(TARGET tessel_python)
  string(APPEND CPACK_PACKAGE_DESCRIPTION "\n with its man page and bash completion, and the Python module tessel.")
else()
  string(APPEND CPACK_PACKAGE_DESCRIPTION "\n with its man page and bash completion.")
endif()
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
find_program(TESSEL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(TESSEL_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6, libgmp10")
endif()
# Hosts compile against the headers, which include gmpxx.h.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libgmp-dev, g++, cmake")
if(TARGET tessel_python)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "${TESSEL_PYTHON_DEB_RECOMMENDS}")
endif()
include(CPack)

# Tests of the installed package. Not under the sanitizers: an instrumented
# plug-in cannot be loaded by the plain example host.
if(TESSEL_BUILD_TESTS AND NOT TESSEL_SANITIZE)
  add_test(NAME install_host
    COMMAND sh ${CMAKE_SOURCE_DIR}/tests/install/host_test.sh ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR}
            ${CMAKE_GENERATOR} "${CMAKE_CXX_COMPILER_LAUNCHER}")
  add_test(NAME install_deb
    COMMAND sh ${CMAKE_SOURCE_DIR}/tests/install/deb_test.sh ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
  set_tests_properties(install_host install_deb PROPERTIES LABELS install SKIP_RETURN_CODE 77 TIMEOUT 300)
  # Both install the same build; one at a time.
  set_tests_properties(install_host install_deb PROPERTIES RESOURCE_LOCK tessel_install)
  # A build folder of its own with the command alone, as ./demo.sh makes it.
  add_test(NAME install_demo
    COMMAND sh ${CMAKE_SOURCE_DIR}/tests/install/demo_test.sh ${CMAKE_SOURCE_DIR} ${CMAKE_GENERATOR}
            "${CMAKE_CXX_COMPILER_LAUNCHER}")
  set_tests_properties(install_demo PROPERTIES LABELS install TIMEOUT 600)
  if(TARGET tessel_python)
    add_test(NAME install_python
      COMMAND sh ${CMAKE_SOURCE_DIR}/tests/install/python_test.sh ${CMAKE_BINARY_DIR} ${TESSEL_PYTHON_EXECUTABLE})
    set_tests_properties(install_python PROPERTIES LABELS install SKIP_RETURN_CODE 77 TIMEOUT 300
                         RESOURCE_LOCK tessel_install)
  endif()
endif()
