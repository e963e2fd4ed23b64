# SQLite for kt7's service record, as the target kt7sqlite: on Linux Debian's
# libsqlite3-dev; for Windows the amalgamation built from Debian's own sqlite3
# source package of that same version (scripts/source-packages), compiled here
# with MinGW.
include_guard(GLOBAL)
include(${CMAKE_SOURCE_DIR}/cmake/host_headers.cmake)
add_library(kt7sqlite INTERFACE)
if(WIN32)
  kt7_debian_source(KT7_SQLITE_DIR libsqlite3-dev "SQLite's amalgamation sqlite3.c and sqlite3.h")
  if(NOT EXISTS ${KT7_SQLITE_DIR}/sqlite3.c OR NOT EXISTS ${KT7_SQLITE_DIR}/sqlite3.h)
    message(FATAL_ERROR "${KT7_SQLITE_DIR} holds no SQLite amalgamation (sqlite3.c, sqlite3.h)")
  endif()
  enable_language(C)
  add_library(kt7sqlitecode STATIC ${KT7_SQLITE_DIR}/sqlite3.c)
  # SQLite's own code is not held to the project's warnings.
  set_source_files_properties(${KT7_SQLITE_DIR}/sqlite3.c PROPERTIES COMPILE_OPTIONS "-w")
  target_compile_definitions(kt7sqlitecode PRIVATE SQLITE_THREADSAFE=1 SQLITE_DEFAULT_FOREIGN_KEYS=1
                             SQLITE_OMIT_LOAD_EXTENSION)
  target_include_directories(kt7sqlitecode SYSTEM INTERFACE ${KT7_SQLITE_DIR})
  target_link_libraries(kt7sqlite INTERFACE kt7sqlitecode)
else()
  find_package(SQLite3 REQUIRED)
  target_link_libraries(kt7sqlite INTERFACE SQLite::SQLite3)
endif()
