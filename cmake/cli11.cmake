# CLI11 (Debian's libcli11-dev, header only) as the target kt7cli11; for
# Windows the host's headers of it.
include_guard(GLOBAL)
include(${CMAKE_SOURCE_DIR}/cmake/host_headers.cmake)
add_library(kt7cli11 INTERFACE)
if(WIN32)
  kt7_host_headers(kt7cli11 CLI/CLI.hpp libcli11-dev)
else()
  find_package(CLI11 CONFIG REQUIRED)
  target_link_libraries(kt7cli11 INTERFACE CLI11::CLI11)
endif()
