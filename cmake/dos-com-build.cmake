# NVSDOS.COM, the real-mode DOS build of nvservice-dos, from these same
# sources with the toolchain of cmake/nvsdos/toolchain.cmake (clang in 16-bit mode and
# GNU ld). Without clang it is not built, and the DOSBox tests report
# themselves skipped (or failed, as root, where the test command installs it).
find_program(KT7_DOS_CLANGXX NAMES clang++ clang++-14)
set(KT7_DOS_BUILD ${CMAKE_BINARY_DIR}/dos-com)
set(KT7_DOS_COM ${KT7_DOS_BUILD}/NVSDOS.COM)
# The DOSBox tests' own programs, built with it where the tests are.
set(dos_fixtures "")
if(KT7_BUILD_TESTS)
  set(dos_fixtures ${CMAKE_SOURCE_DIR}/tests/dosbox/fixtures)
endif()

if(KT7_DOS_CLANGXX)
  include(${CMAKE_SOURCE_DIR}/cmake/cross_build.cmake)
  kt7_cross_build(nvservice-dos-com ${CMAKE_SOURCE_DIR}/cmake/nvsdos ${KT7_DOS_BUILD}
                  ${CMAKE_SOURCE_DIR}/cmake/nvsdos/toolchain.cmake MinSizeRel ${KT7_DOS_COM}
                  -DKT7_VERSION=${PROJECT_VERSION} -DKT7_DOS_TEST_FIXTURES=${dos_fixtures})
else()
  message(WARNING "clang++ not found: NVSDOS.COM (the DOS build of nvservice-dos) is not built")
endif()
