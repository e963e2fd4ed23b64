# The program's own process: standard streams, terminal input, ending signals.
if(WIN32)
  add_library(kt7process STATIC ${CMAKE_CURRENT_LIST_DIR}/process_win32.cpp)
else()
  add_library(kt7process STATIC ${CMAKE_CURRENT_LIST_DIR}/process_posix.cpp)
endif()
target_include_directories(kt7process PUBLIC ${CMAKE_SOURCE_DIR})
