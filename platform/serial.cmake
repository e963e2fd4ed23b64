# Serial port of nvservice: the shared timing rules and one backend per OS.
if(WIN32)
  add_library(kt7serial STATIC serial/serial_timing.cpp serial/serial_win32.cpp)
else()
  add_library(kt7serial STATIC serial/serial_timing.cpp posix/serial_device_path.cpp serial/serial_posix.cpp)
  target_link_libraries(kt7serial PUBLIC kt7posixline)
endif()

# The scripted backend with a made-up clock, linked into tests in place of kt7serial.
add_library(kt7serial_scripted STATIC serial/serial_timing.cpp serial/serial_scripted.cpp)
