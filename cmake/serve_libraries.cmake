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
  set(KT7_HTTPLIB_DIR "" CACHE PATH
      "Folder of cpp-httplib's header-only httplib.h (empty: the one scripts/source-packages fetched)")
  if(NOT KT7_HTTPLIB_DIR)
    # Only looked up here: the fetching is scripts/source-packages fetch's, before CMake.
    execute_process(COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/source-packages folder libcpp-httplib-dev
                    OUTPUT_VARIABLE found RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(failed)
      message(FATAL_ERROR "kt7 serve for Windows needs cpp-httplib's header-only httplib.h: "
                          "run scripts/source-packages fetch (its words above), or give -DKT7_HTTPLIB_DIR=FOLDER")
    endif()
    set(KT7_HTTPLIB_DIR ${found} CACHE PATH "Folder of cpp-httplib's header-only httplib.h" FORCE)
  endif()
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
