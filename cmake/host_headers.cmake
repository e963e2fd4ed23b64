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

# kt7_debian_source(VARIABLE SCRIPT WHAT): for the Windows build, the folder
# of a library's source made from Debian's source package by scripts/SCRIPT,
# kept in the cache variable VARIABLE (which the configure may give instead).
# WHAT says what the build needs, for the message when the script fails.
function(kt7_debian_source variable script what)
  set(${variable} "" CACHE PATH "Folder of ${what} (empty: scripts/${script} finds or makes it)")
  if(NOT ${variable})
    execute_process(COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/${script}
                    OUTPUT_VARIABLE found RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(failed)
      message(FATAL_ERROR "The Windows build needs ${what}: scripts/${script} could not make it from "
                          "Debian's source package (its words above); or give -D${variable}=FOLDER")
    endif()
    set(${variable} ${found} CACHE PATH "Folder of ${what}" FORCE)
  endif()
endfunction()
