# Serial port of nvservice: the shared timing rules and one backend per OS.
if(WIN32)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/serial_win32.cpp)
    add_library(kt7serial STATIC serial_timing.cpp serial_win32.cpp)
  endif()
else()
  add_library(kt7serial STATIC serial_timing.cpp serial_device_path.cpp serial_posix.cpp)
  target_link_libraries(kt7serial PUBLIC kt7posixline)
endif()
if(TARGET kt7serial)
  target_include_directories(kt7serial PUBLIC ${CMAKE_SOURCE_DIR})
endif()

# The scripted backend with a made-up clock, linked into tests in place of kt7serial.
add_library(kt7serial_scripted STATIC serial_timing.cpp serial_scripted.cpp)
target_include_directories(kt7serial_scripted PUBLIC ${CMAKE_SOURCE_DIR})
