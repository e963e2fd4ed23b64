# The program's own process: standard streams, terminal input, ending signals,
# the local time.
if(WIN32)
  add_library(kt7process STATIC ${CMAKE_CURRENT_LIST_DIR}/process/process_win32.cpp ${CMAKE_CURRENT_LIST_DIR}/process/local_time_win32.cpp)
else()
  add_library(kt7process STATIC ${CMAKE_CURRENT_LIST_DIR}/process/process_posix.cpp ${CMAKE_CURRENT_LIST_DIR}/process/local_time_posix.cpp)
  # The hold on the ending signals is per thread (pthread_sigmask).
  find_package(Threads REQUIRED)
  target_link_libraries(kt7process PUBLIC Threads::Threads)
endif()
