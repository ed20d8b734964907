# Common settings for every target of the project: strict warnings, optional sanitizers.
function(tdv_target_defaults target)
  # The language level goes with the target, and with it to everything that links it.
  get_target_property(_type ${target} TYPE)
  if(_type STREQUAL "INTERFACE_LIBRARY")
    target_compile_features(${target} INTERFACE cxx_std_20)
  else()
    target_compile_features(${target} PUBLIC cxx_std_20)
  endif()
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /WX /utf-8)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                             -Wno-sign-conversion -Werror)
    # GCC 12 warns about std::string concatenation that cannot overlap when it optimises
    # (GCC bug 105329); the warning is wrong, and with -Werror it stops optimised builds.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      target_compile_options(${target} PRIVATE -Wno-restrict)
    endif()
  endif()
  if(TDV_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
                                             -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# Data files of a folder (icons, style definitions), picked up by pattern. Sources are listed by
# name in their folder's CMakeLists.txt instead.
function(tdv_glob out)
  file(GLOB _files CONFIGURE_DEPENDS ${ARGN})
  set(${out} ${_files} PARENT_SCOPE)
endfunction()

# Sources are listed by name, so a source file that no list names would silently not be built or
# run; configuring stops at one. A name counts as listed when some CMakeLists.txt of the tree holds
# it, also with the system's or the compiler's part written as the variable that picks it.
function(tdv_check_source_lists)
  file(GLOB_RECURSE _lists ${PROJECT_SOURCE_DIR}/src/CMakeLists.txt
       ${PROJECT_SOURCE_DIR}/tests/CMakeLists.txt ${PROJECT_SOURCE_DIR}/bench/CMakeLists.txt)
  set(_text)
  foreach(_list ${_lists})
    file(READ ${_list} _content)
    string(APPEND _text "${_content}")
  endforeach()
  file(GLOB_RECURSE _files RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/src/*.cpp
       ${PROJECT_SOURCE_DIR}/tests/*.cpp ${PROJECT_SOURCE_DIR}/tests/e2e/*.sh
       ${PROJECT_SOURCE_DIR}/bench/*.cpp)
  set(_unlisted)
  foreach(_file ${_files})
    get_filename_component(_name ${_file} NAME)
    string(REGEX REPLACE "_(posix|win32)([._])" "_\${TDV_PLATFORM}\\2" _by_system "${_name}")
    string(REGEX REPLACE "_(gnu|msvc)\\." "_\${_abi}." _by_abi "${_name}")
    set(_listed FALSE)
    foreach(_form ${_name} ${_by_system} ${_by_abi})
      # A whole name, not part of a longer one: "ings.cpp" is not listed by "settings.cpp".
      string(REGEX REPLACE "([][+.*()^$?{}|\\])" "\\\\\\1" _pattern "${_form}")
      if(_text MATCHES "(^|[ \t\r\n/(\"])${_pattern}($|[ \t\r\n)\"])")
        set(_listed TRUE)
      endif()
    endforeach()
    if(NOT _listed)
      list(APPEND _unlisted ${_file})
    endif()
  endforeach()
  if(_unlisted)
    list(JOIN _unlisted "\n  " _shown)
    message(FATAL_ERROR "These files are in no source list; add them to a CMakeLists.txt:\n  ${_shown}")
  endif()
endfunction()
