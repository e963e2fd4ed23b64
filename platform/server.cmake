# Secure random bytes for kt7 serve's token (POSIX only).
if(NOT WIN32)
  add_library(kt7random STATIC ${CMAKE_CURRENT_LIST_DIR}/random_bytes_posix.cpp)
endif()
