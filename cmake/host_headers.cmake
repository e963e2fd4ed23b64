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

# kt7_debian_source(VARIABLE PACKAGE WHAT): for the Windows build, the folder
# of a library's source that scripts/source-packages fetched from PACKAGE's
# Debian source package before CMake, kept in the cache variable VARIABLE
# (which the configure may give instead). Only looked up here: the fetching
# is scripts/source-packages fetch's. WHAT says what the build needs.
function(kt7_debian_source variable package what)
  set(${variable} "" CACHE PATH "Folder of ${what} (empty: the one scripts/source-packages fetched)")
  if(NOT ${variable})
    execute_process(COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/source-packages folder ${package}
                    OUTPUT_VARIABLE found RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(failed)
      message(FATAL_ERROR "The Windows build needs ${what}: run scripts/source-packages fetch "
                          "(its words above), or give -D${variable}=FOLDER")
    endif()
    set(${variable} ${found} CACHE PATH "Folder of ${what}" FORCE)
  endif()
endfunction()
