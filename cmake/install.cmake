# Installing tessel: the public headers, the plug-in, the tessel command and
# its man page, the Python module (src/python/CMakeLists.txt installs it), a CMake package configuration (find_package(tessel)), a
# pkg-config file, the example host's sources, and a Debian package (cpack -G DEB).
include(CMakePackageConfigHelpers)

install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/tessel DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The plug-in is loaded with dlopen, never linked: no soname, no symlinks.
install(TARGETS tessel LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS tessel_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The man page: the command's own help texts, written as roff at build time.
set(TESSEL_MAN_PAGE ${CMAKE_BINARY_DIR}/tessel.1)
add_custom_command(OUTPUT ${TESSEL_MAN_PAGE}
  COMMAND ${CMAKE_COMMAND} -DTESSEL=$<TARGET_FILE:tessel_cli> -DOUT=${TESSEL_MAN_PAGE}
          -DVERSION=${PROJECT_VERSION} -P ${CMAKE_SOURCE_DIR}/cmake/man.cmake
  DEPENDS tessel_cli ${CMAKE_SOURCE_DIR}/cmake/man.cmake
  COMMENT "Writing the man page of the tessel command")
add_custom_target(tessel_man ALL DEPENDS ${TESSEL_MAN_PAGE})
install(FILES ${TESSEL_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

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

# The example host, for building against the installed package.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/host DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The Debian package. Its dependencies are the packages of the shared
# libraries the plug-in and the command load (dpkg-shlibdeps finds them and
# their versions); without dpkg-shlibdeps the same list is given by name.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessel)
set(CPACK_PACKAGE_VENDOR "tessel developers")
set(CPACK_PACKAGE_CONTACT "tessel developers <tessel@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ASN.1 run-time library (plug-in, headers and command)")
set(CPACK_PACKAGE_DESCRIPTION
  "tessel encodes and decodes ASN.1 values under BER, CER, DER, PER, OER and the\n text rules from project metadata loaded at run time, without generated code.\n The package holds the plug-in libtessel.so, the public C++ headers, a CMake\n package configuration and pkg-config file for hosts, and the tessel command.")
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
  add_test(NAME install_deb COMMAND sh ${CMAKE_SOURCE_DIR}/tests/install/deb_test.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(install_host install_deb PROPERTIES LABELS install SKIP_RETURN_CODE 77 TIMEOUT 300)
  # Both install the same build; one at a time.
  set_tests_properties(install_host install_deb PROPERTIES RESOURCE_LOCK tessel_install)
  if(TARGET tessel_python)
    add_test(NAME install_python
      COMMAND sh ${CMAKE_SOURCE_DIR}/tests/install/python_test.sh ${CMAKE_BINARY_DIR} ${TESSEL_PYTHON_EXECUTABLE})
    set_tests_properties(install_python PROPERTIES LABELS install SKIP_RETURN_CODE 77 TIMEOUT 300
                         RESOURCE_LOCK tessel_install)
  endif()
endif()
