# Install rules, manual pages and packages: a Debian package on Linux, a zip on Windows.
include(GNUInstallDirs)

set(CPACK_PACKAGE_NAME kt7-service-tools)
set(CPACK_PACKAGE_VENDOR "KT7 service")
set(CPACK_PACKAGE_CONTACT "KT7 service tools maintainers <kt7-service@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Service tools for the KT7 telescope drive controller")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE)
file(READ ${CMAKE_SOURCE_DIR}/LICENSE kt7_license)

# Every program the package installs, each with its manual page and completion.
set(KT7_PROGRAMS nvservice nvservice-dos kt7-sim kt7)

if(WIN32)
  # One flat folder, the program beside its notes and licence, as a technician
  # unpacks it; Notepad wants CR LF line ends.
  install(TARGETS nvservice kt7 RUNTIME DESTINATION .)
  install(FILES ${CMAKE_SOURCE_DIR}/docs/windows/README-WINDOWS.txt DESTINATION .)
  string(REPLACE "\n" "\r\n" kt7_license_crlf "${kt7_license}")
  file(WRITE ${CMAKE_BINARY_DIR}/LICENSE.txt "${kt7_license_crlf}")
  install(FILES ${CMAKE_BINARY_DIR}/LICENSE.txt DESTINATION .)

  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
else()
  include(${CMAKE_SOURCE_DIR}/cmake/debian_files.cmake)
endif()

include(CPack)
