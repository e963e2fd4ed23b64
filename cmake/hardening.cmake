# The usual hardening of a Linux distribution's programs: stack protector,
# checked string and memory functions, position-independent executables and a
# read-only relocation table bound at start. The checked functions need an
# optimised build, so Debug builds (sanitizers, fuzzing) go without them.
if(NOT WIN32 AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  set(kt7_optimised $<OR:$<CONFIG:Release>,$<CONFIG:RelWithDebInfo>,$<CONFIG:MinSizeRel>>)
  add_compile_options(-fstack-protector-strong
                      $<${kt7_optimised}:-U_FORTIFY_SOURCE> $<${kt7_optimised}:-D_FORTIFY_SOURCE=2>)
  add_link_options(-Wl,-z,relro,-z,now)
endif()
