# Cross build for 64-bit Windows with MinGW-w64.
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# Programs are linked statically so that each .exe runs on a bare system
# without the compiler's runtime DLLs.  Built programs are run under Wine
# through tests/wine/wine-run.sh, which ctest uses as the emulator.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KESTRA_MINGW_PREFIX x86_64-w64-mingw32)
# The compilers of the POSIX thread model: GoogleTest needs std::mutex,
# which the win32 thread model of this compiler lacks.
set(CMAKE_C_COMPILER ${KESTRA_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KESTRA_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KESTRA_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KESTRA_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# printf and its kin follow C99 (%zu, %lld) rather than the old system runtime.
add_compile_definitions(__USE_MINGW_ANSI_STDIO=1)

get_filename_component(KESTRA_WINE_RUN ${CMAKE_CURRENT_LIST_DIR}/../tests/wine/wine-run.sh ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${KESTRA_WINE_RUN})
