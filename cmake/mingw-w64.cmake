# Cross-build for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64):
#   cmake -S . -B build-win --toolchain cmake/mingw-w64.cmake && cmake --build build-win
# gives build-win/bin/nvservice.exe and kt7.exe, linked statically so that
# they run alone.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KT7_MINGW_TRIPLE x86_64-w64-mingw32)
# The posix thread model: kt7 serve's server (cpp-httplib) needs std::thread,
# which GCC 12's win32 model lacks. winpthread is linked in statically, so no
# DLL of it is needed.
find_program(KT7_MINGW_CXX NAMES ${KT7_MINGW_TRIPLE}-g++-posix)
find_program(KT7_MINGW_CC NAMES ${KT7_MINGW_TRIPLE}-gcc-posix)
find_program(KT7_MINGW_WINDRES NAMES ${KT7_MINGW_TRIPLE}-windres)
if(NOT KT7_MINGW_CXX)
  message(FATAL_ERROR "No ${KT7_MINGW_TRIPLE}-g++-posix found: install g++-mingw-w64-x86-64")
endif()
set(CMAKE_CXX_COMPILER ${KT7_MINGW_CXX})
if(KT7_MINGW_CC)
  set(CMAKE_C_COMPILER ${KT7_MINGW_CC})
endif()
if(KT7_MINGW_WINDRES)
  set(CMAKE_RC_COMPILER ${KT7_MINGW_WINDRES})
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${KT7_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
