# Cross-build for 64-bit Windows with mingw-w64 (Debian's g++-mingw-w64-x86-64-posix):
#
#   cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake
#
# The posix thread model gives std::thread and std::mutex; the C and C++
# runtimes are linked in statically so that the programs need no DLL beside
# them. Test programs run through Wine (CMAKE_CROSSCOMPILING_EMULATOR), which
# is also how ctest starts them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(STUB16_MINGW_TRIPLE x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${STUB16_MINGW_TRIPLE}-gcc-posix ${STUB16_MINGW_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${STUB16_MINGW_TRIPLE}-g++-posix ${STUB16_MINGW_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${STUB16_MINGW_TRIPLE}-windres REQUIRED)

# Only the target's own tree: the build machine's /usr/include would put
# glibc headers ahead of the mingw ones. Programs (Python, wine) still come
# from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${STUB16_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# zlib (libz-mingw-w64-dev, for the tests) linked statically too.
set(ZLIB_USE_STATIC_LIBS ON)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Debian's wine64 loader itself (its /usr/bin/wine wrapper adds a hint about
# a missing 32-bit Wine to every program's error output).
find_program(STUB16_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(STUB16_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${STUB16_WINE})
endif()
