# Toolchain of the real-mode DOS build: clang in 16-bit mode, freestanding,
# linked by GNU ld into a flat .COM image (platform/dosrt/com.ld).
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
find_program(KT7_DOS_CLANG NAMES clang clang-14 REQUIRED)
find_program(KT7_DOS_CLANGXX NAMES clang++ clang++-14 REQUIRED)
find_program(KT7_DOS_LD NAMES ld.bfd ld REQUIRED)
set(CMAKE_C_COMPILER ${KT7_DOS_CLANG})
set(CMAKE_CXX_COMPILER ${KT7_DOS_CLANGXX})
set(CMAKE_ASM_COMPILER ${KT7_DOS_CLANG})
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

execute_process(COMMAND ${KT7_DOS_CLANG} -print-resource-dir
                OUTPUT_VARIABLE clang_resource_dir OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(kt7_top ${CMAKE_CURRENT_LIST_DIR}/../.. ABSOLUTE)

set(kt7_dos_flags "-m16 -march=i386 -fno-builtin -fno-pic -fno-stack-protector -mno-sse -mno-mmx -mno-80387 \
-fno-asynchronous-unwind-tables -fno-unwind-tables -ffunction-sections -fdata-sections \
-nostdinc -isystem ${clang_resource_dir}/include -isystem ${kt7_top}/platform/dosrt/include")
set(CMAKE_C_FLAGS_INIT "${kt7_dos_flags}")
set(CMAKE_ASM_FLAGS_INIT "-m16 -march=i386")
set(CMAKE_CXX_FLAGS_INIT "${kt7_dos_flags} -nostdinc++ -fno-exceptions -fno-rtti -fno-threadsafe-statics \
-fno-use-cxa-atexit")
set(CMAKE_CXX_LINK_EXECUTABLE
    "${KT7_DOS_LD} -m elf_i386 -T ${kt7_top}/platform/dosrt/com.ld --gc-sections -u _start \
-Map <TARGET>.map <OBJECTS> --start-group <LINK_LIBRARIES> --end-group -o <TARGET>")
