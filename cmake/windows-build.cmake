# nvservice.exe and kt7.exe, cross-built from these same sources with
# MinGW-w64 for the Wine tests (tests/windows). Without the cross compiler,
# or without the source files scripts/source-packages fetches, nothing is
# built here and the tests report themselves skipped (or failed, as root,
# where the test command installs and fetches them).
find_program(KT7_WINDOWS_CXX NAMES x86_64-w64-mingw32-g++-posix)
set(windows_build ${CMAKE_BINARY_DIR}/tests/windows/build-win)
set(KT7_WINDOWS_EXE ${windows_build}/bin/nvservice.exe)

if(KT7_WINDOWS_CXX)
  execute_process(COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/source-packages folder libcpp-httplib-dev
                  OUTPUT_VARIABLE windows_httplib ERROR_VARIABLE windows_missing RESULT_VARIABLE windows_unfetched
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
if(KT7_WINDOWS_CXX AND NOT windows_unfetched)
  execute_process(COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/source-packages folder libsqlite3-dev
                  OUTPUT_VARIABLE windows_sqlite ERROR_VARIABLE windows_missing RESULT_VARIABLE windows_unfetched
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
if(KT7_WINDOWS_CXX AND windows_unfetched)
  message(WARNING "The Windows programs are not built: ${windows_missing}")
elseif(KT7_WINDOWS_CXX)
  include(${CMAKE_SOURCE_DIR}/cmake/cross_build.cmake)
  kt7_cross_build(nvservice-windows ${CMAKE_SOURCE_DIR} ${windows_build} ${CMAKE_SOURCE_DIR}/cmake/mingw-w64.cmake
                  Release ${KT7_WINDOWS_EXE} -DKT7_HTTPLIB_DIR=${windows_httplib}
                  -DKT7_SQLITE_DIR=${windows_sqlite})
endif()
