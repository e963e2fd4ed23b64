# CLI11 (Debian's libcli11-dev, header only) as the target kt7cli11. For
# Windows the host's CLI headers are copied into a folder of their own, as
# serve_libraries.cmake does with nlohmann's, so that MinGW is shown no other
# header of the host.
include_guard(GLOBAL)
add_library(kt7cli11 INTERFACE)
if(WIN32)
  find_path(KT7_CLI11_INCLUDE CLI/CLI.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT KT7_CLI11_INCLUDE)
    message(FATAL_ERROR "CLI/CLI.hpp not found: install libcli11-dev")
  endif()
  file(COPY ${KT7_CLI11_INCLUDE}/CLI DESTINATION ${CMAKE_BINARY_DIR}/host-headers)
  target_include_directories(kt7cli11 SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/host-headers)
else()
  find_package(CLI11 CONFIG REQUIRED)
  target_link_libraries(kt7cli11 INTERFACE CLI11::CLI11)
endif()
