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

# Qt for Windows, built from Debian's qt6-base source by cmake/build-qt-mingw.sh into a cache
# outside the work tree; its moc, rcc and uic are the host's (qt6-base-dev-tools, same version).
# Only a finished install counts, so the Qt build itself, which uses this file, never finds a
# half-installed copy of itself.
if(NOT TDV_QT_MINGW_PREFIX)
  if(DEFINED ENV{TDV_CACHE_DIR})
    set(_tdv_cache $ENV{TDV_CACHE_DIR})
  elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(_tdv_cache $ENV{XDG_CACHE_HOME}/tarnwick-dornvale)
  else()
    set(_tdv_cache $ENV{HOME}/.cache/tarnwick-dornvale)
  endif()
  set(TDV_QT_MINGW_PREFIX ${_tdv_cache}/qt-6.4.2-mingw)
endif()
if(EXISTS ${TDV_QT_MINGW_PREFIX}/.complete)
  list(APPEND CMAKE_FIND_ROOT_PATH ${TDV_QT_MINGW_PREFIX})
  list(APPEND CMAKE_PREFIX_PATH ${TDV_QT_MINGW_PREFIX})
  set(QT_HOST_PATH /usr)
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
endif()
