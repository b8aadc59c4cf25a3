# Cross-building the Windows program with the MinGW-w64 compilers of the
# host: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The compilers of the posix thread model: GoogleTest needs std::mutex,
# which the win32 model lacks. The program links it statically all the same.
set(DEFMORPH_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${DEFMORPH_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DEFMORPH_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${DEFMORPH_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${DEFMORPH_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

