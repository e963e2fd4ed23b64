# Standard streams of kt7 (terminal or not, binary output) and the serial
# ports the system knows, for kt7 ports.
if(WIN32)
  add_library(kt7terminal STATIC process/terminal_win32.cpp)
  add_library(kt7portlist STATIC serial/serial_ports_win32.cpp)
else()
  add_library(kt7terminal STATIC process/terminal_posix.cpp)
  add_library(kt7portlist STATIC serial/serial_ports_linux.cpp)
endif()
target_include_directories(kt7terminal PUBLIC ${CMAKE_SOURCE_DIR})
target_include_directories(kt7portlist PUBLIC ${CMAKE_SOURCE_DIR})
