# Pseudo-terminal and serial device of kt7-sim (POSIX only).
if(NOT WIN32)
  add_library(kt7pty STATIC ${CMAKE_CURRENT_LIST_DIR}/pty/pty_posix.cpp)
  target_link_libraries(kt7pty PUBLIC kt7posixline)
endif()
