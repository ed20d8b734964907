# Cross build for 64-bit Windows with Debian's mingw-w64 toolchain. The posix-thread variant of the
# compiler is the one whose C++ library has std::thread and std::mutex.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TDV_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TDV_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TDV_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TDV_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TDV_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows programs built here run under Wine. The tests wrap this in a throwaway Wine prefix.
find_program(TDV_WINE NAMES wine wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(TDV_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TDV_WINE})
endif()
