# Installs the build into a fresh prefix and checks that a desktop finds what it needs there: the
# program that the desktop entry starts, its icon in every size, the report helper and libzip's
# module where the program looks for them, the AppStream data.
#   cmake -DBUILD=<build folder> [-DMODULE_DIR=<the module's folder in the prefix>]
#         -P guard_install_check.cmake
string(RANDOM LENGTH 10 tag)
set(prefix /tmp/tdv-install-${tag})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "installation failed")
endif()

set(problems "")

set(entry ${prefix}/share/applications/example.tarnwick.dornvale.desktop)
file(STRINGS ${entry} exec REGEX "^Exec=")
file(STRINGS ${entry} icon REGEX "^Icon=")
string(REPLACE "Exec=" "" exec "${exec}")
# The program is the first word; a launcher drops field codes such as %f when it has no file.
string(REGEX REPLACE " .*" "" exec "${exec}")
string(REPLACE "Icon=" "" icon "${icon}")
if(NOT EXISTS ${prefix}/bin/${exec})
  list(APPEND problems "the desktop entry starts '${exec}', which is not installed")
endif()
foreach(n 16 20 24 32 40 48 64 96 128 256)
  set(png ${prefix}/share/icons/hicolor/${n}x${n}/apps/${icon}.png)
  if(EXISTS ${png})
    # Width and height from the PNG header.
    file(READ ${png} header OFFSET 16 LIMIT 8 HEX)
    string(SUBSTRING ${header} 0 8 w)
    string(SUBSTRING ${header} 8 8 h)
    math(EXPR w "0x${w}")
    math(EXPR h "0x${h}")
    if(NOT (w EQUAL n AND h EQUAL n))
      list(APPEND problems "the ${n} pixel icon is ${w}x${h}")
    endif()
  else()
    list(APPEND problems "no ${n} pixel icon")
  endif()
endforeach()
if(NOT EXISTS ${prefix}/libexec/tarnwick-dornvale/dornvale-crash-report)
  list(APPEND problems "no report helper")
endif()
# Where the program's RPATH finds libzip's module.
if(MODULE_DIR AND NOT EXISTS ${prefix}/${MODULE_DIR}/libtdv-zip.so)
  list(APPEND problems "no zip module beside the program")
endif()
if(NOT EXISTS ${prefix}/share/metainfo/example.tarnwick.dornvale.metainfo.xml)
  list(APPEND problems "no AppStream data")
endif()

file(REMOVE_RECURSE ${prefix})
if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "The installation is incomplete:\n  ${text}")
endif()
