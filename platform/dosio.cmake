# Screen, keyboard and COM1 of nvservice-dos (POSIX only).
if(NOT WIN32)
  set(CURSES_NEED_NCURSES TRUE)
  set(CURSES_NEED_WIDE TRUE)
  find_package(Curses REQUIRED)

  add_library(kt7dosio STATIC
    ${CMAKE_CURRENT_LIST_DIR}/pc/com1_chip.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pc/com1_posix.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pc/screen_ncurses.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pc/line_edit.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pc/pc_keys.cpp
    ${CMAKE_CURRENT_LIST_DIR}/posix/serial_device_path.cpp
  )
  target_include_directories(kt7dosio PRIVATE ${CURSES_INCLUDE_DIRS})
  target_link_libraries(kt7dosio PRIVATE ${CURSES_LIBRARIES} PUBLIC kt7posixline)
endif()
