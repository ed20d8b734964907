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

# A folder that runs on a bare Windows, laid out after every build by cmake/deploy_windows.cmake:
# the files given, the libraries they need (found beside Qt and in the cross compiler's runtime
# folders), and the Qt plugins such a program loads: the platform, the native widget style, and
# the JPEG reader. The program and the start-up yardstick are laid out by this one rule, so that
# they are measured alike.
#   tdv_windows_deploy(<target> <folder> <comment> FILES <file>... DEPENDS <target>...)
function(tdv_windows_deploy target folder comment)
  cmake_parse_arguments(PARSE_ARGV 3 _deploy "" "" "FILES;DEPENDS")
  set(_plugins Qt6::QWindowsIntegrationPlugin Qt6::QWindowsVistaStylePlugin Qt6::QJpegPlugin)
  set(_plugin_dirs platforms styles imageformats)
  set(_plugin_args)
  foreach(_plugin _sub IN ZIP_LISTS _plugins _plugin_dirs)
    list(APPEND _plugin_args ${_sub}/$<TARGET_FILE_NAME:${_plugin}>)
  endforeach()
  # Lists reach the script joined with "|": a ";" would split the command's arguments.
  list(JOIN _plugin_args "|" _plugin_args)
  list(JOIN _deploy_FILES "|" _files)
  list(JOIN TDV_MINGW_RUNTIME_DIRS "|" _runtime_dirs)
  add_custom_target(${target} ALL
    COMMAND ${CMAKE_COMMAND} -DDEST=${folder}
            "-DFILES=${_files}"
            "-DPLUGINS=${_plugin_args}"
            "-DPLUGIN_DIR=$<TARGET_FILE_DIR:Qt6::QWindowsIntegrationPlugin>/.."
            "-DSEARCH=$<TARGET_FILE_DIR:Qt6::Core>|${_runtime_dirs}"
            -DOBJDUMP=${CMAKE_OBJDUMP} -DSTRIP=${CMAKE_STRIP}
            -P ${PROJECT_SOURCE_DIR}/cmake/deploy_windows.cmake
    COMMENT "${comment}"
    VERBATIM)
  add_dependencies(${target} ${_deploy_DEPENDS})
endfunction()
