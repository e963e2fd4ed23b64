# kt7_host_headers(TARGET HEADER PACKAGE): for the Windows build, the folder of
# the host's header-only library HEADER (nlohmann/json.hpp) copied into a
# folder of its own and given to TARGET, so that MinGW is shown no other
# header of the host. PACKAGE is the Debian package that brings it.
include_guard(GLOBAL)
function(kt7_host_headers target header package)
  string(REGEX REPLACE "/.*" "" folder ${header})
  find_path(KT7_HOST_${folder}_INCLUDE ${header} PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT KT7_HOST_${folder}_INCLUDE)
    message(FATAL_ERROR "${header} not found: install ${package}")
  endif()
  file(COPY ${KT7_HOST_${folder}_INCLUDE}/${folder} DESTINATION ${CMAKE_BINARY_DIR}/host-headers)
  target_include_directories(${target} SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/host-headers)
endfunction()
