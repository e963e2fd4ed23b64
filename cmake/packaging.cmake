# Install rules, manual pages and packages: a Debian package on Linux, a zip on Windows.
include(GNUInstallDirs)

set(CPACK_PACKAGE_NAME kt7-service-tools)
set(CPACK_PACKAGE_VENDOR "KT7 service")
set(CPACK_PACKAGE_CONTACT "KT7 service tools maintainers <kt7-service@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Service tools for the KT7 telescope drive controller")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)

if(WIN32)
  # One flat folder, the program beside its notes, as a technician unpacks it.
  if(TARGET nvservice)
    install(TARGETS nvservice RUNTIME DESTINATION .)
  endif()
  install(FILES ${CMAKE_SOURCE_DIR}/docs/windows/README-WINDOWS.txt DESTINATION .)

  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
else()
  foreach(program nvservice nvservice-dos kt7-sim)
    if(TARGET ${program})
      install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
      install(FILES ${CMAKE_SOURCE_DIR}/man/${program}.1
              DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endif()
  endforeach()

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # CPack puts the summary above it and indents every line for the control file.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "nvservice reads, writes and verifies the 64 settings in the controller's
parameter memory over a serial line, saves and loads them as a parameter
file and writes a German or English report of the settings.
nvservice-dos is the full-screen variant of the same tool, and kt7-sim
simulates a controller on a pseudo-terminal for training and tests.")
  find_program(KT7_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(KT7_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    # Without dpkg-shlibdeps the libraries the programs link are named by hand.
    set(CPACK_DEBIAN_PACKAGE_DEPENDS
        "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 12), libncursesw6 (>= 6), libtinfo6 (>= 6)")
  endif()
endif()

include(CPack)
