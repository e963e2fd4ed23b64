# cpp-httplib and nlohmann-json for kt7 serve, both from Debian's packages, as
# the targets kt7httplib and kt7json. On Linux: the compiled cpp-httplib of
# libcpp-httplib-dev. For Windows: cpp-httplib's header-only form from the
# Debian source package of that same version (scripts/source-packages),
# and the host's nlohmann headers copied into a folder of their own, so that
# MinGW is shown no other header of the host.
include(${CMAKE_SOURCE_DIR}/cmake/host_headers.cmake)
add_library(kt7httplib INTERFACE)
add_library(kt7json INTERFACE)
if(WIN32)
  kt7_debian_source(KT7_HTTPLIB_DIR libcpp-httplib-dev "cpp-httplib's header-only httplib.h")
  # The declarations-only httplib.h of the Linux package has no server code.
  file(STRINGS ${KT7_HTTPLIB_DIR}/httplib.h listen_code REGEX "^inline bool Server::listen_internal\\(\\)")
  if(NOT listen_code)
    message(FATAL_ERROR "${KT7_HTTPLIB_DIR}/httplib.h is not cpp-httplib's header-only form")
  endif()
  target_include_directories(kt7httplib SYSTEM INTERFACE ${KT7_HTTPLIB_DIR})
  target_link_libraries(kt7httplib INTERFACE ws2_32)

  kt7_host_headers(kt7json nlohmann/json.hpp nlohmann-json3-dev)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  find_package(nlohmann_json 3 REQUIRED)
  target_link_libraries(kt7httplib INTERFACE PkgConfig::HTTPLIB)
  target_link_libraries(kt7json INTERFACE nlohmann_json::nlohmann_json)
endif()
