# What kt7 serve asks of the system: secure random bytes for its token, IP
# address literals and the listening socket's options.
if(WIN32)
  add_library(kt7serverio STATIC ${CMAKE_CURRENT_LIST_DIR}/process/random_bytes_win32.cpp ${CMAKE_CURRENT_LIST_DIR}/net/net_win32.cpp
              ${CMAKE_CURRENT_LIST_DIR}/net/ip_literal.cpp)
  target_link_libraries(kt7serverio PUBLIC bcrypt ws2_32)
else()
  add_library(kt7serverio STATIC ${CMAKE_CURRENT_LIST_DIR}/process/random_bytes_posix.cpp ${CMAKE_CURRENT_LIST_DIR}/net/net_posix.cpp
              ${CMAKE_CURRENT_LIST_DIR}/net/ip_literal.cpp)
endif()
target_include_directories(kt7serverio PUBLIC ${CMAKE_SOURCE_DIR})
