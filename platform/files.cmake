# Placing saved files: what a name stands for, and replacing a file whole.
if(WIN32)
  add_library(kt7files STATIC ${CMAKE_CURRENT_LIST_DIR}/files/file_places_win32.cpp ${CMAKE_CURRENT_LIST_DIR}/files/device_names.cpp)
else()
  add_library(kt7files STATIC ${CMAKE_CURRENT_LIST_DIR}/files/file_places_posix.cpp ${CMAKE_CURRENT_LIST_DIR}/files/device_names.cpp)
endif()
