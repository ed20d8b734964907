# Hardened code for the builds that users get (TDV_HARDEN, on in the release, package and win32
# presets). On Linux these are the flags that dpkg-buildflags gives on Debian 12 with
# hardening=+all: the stack protector, fortified C library calls (which need the optimiser, so
# no Debug build has them), read-only relocations bound at start, and a position-independent
# program. For Windows, the loader's address randomisation in full (a relocatable image at 64-bit
# addresses), no execution of data pages, and the stack protector from GCC's static libssp, so
# that the program folder gains no DLL.
option(TDV_HARDEN "Build with the hardening flags of a distributed build" OFF)
if(NOT TDV_HARDEN)
  return()
endif()
if(MSVC)
  message(FATAL_ERROR "TDV_HARDEN is made for GCC; MSVC has these by default")
endif()
add_compile_options(-fstack-protector-strong)
if(WIN32)
  add_link_options(-Wl,--dynamicbase -Wl,--nxcompat -Wl,--high-entropy-va)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libssp.a
                  OUTPUT_VARIABLE TDV_LIBSSP OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${TDV_LIBSSP}" OR NOT EXISTS "${TDV_LIBSSP}")
    message(FATAL_ERROR "The cross compiler has no static libssp.a for the stack protector")
  endif()
  # Last on every link line, after the objects that call it.
  string(APPEND CMAKE_CXX_STANDARD_LIBRARIES " \"${TDV_LIBSSP}\"")
else()
  add_compile_options(-Wformat -Werror=format-security -Wdate-time)
  add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  add_link_options(-Wl,-z,relro -Wl,-z,now)
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endif()
