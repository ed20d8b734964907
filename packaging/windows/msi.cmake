# Builds the Windows installer from the deploy folder: every file in it, in the same folders.
#   cmake -DDEPLOY=<deploy folder> -DOUT=<file.msi> -DVERSION=a.b.c.d -DICON=<.ico>
#         -DSITE=<address> -DHELP=<address> -DUPDATE=<address> -DCONTACT=<mail address>
#         -DCOMMENTS=<text> -DWIXL=<wixl> -DWIXL_HEAT=<wixl-heat> -P msi.cmake
cmake_minimum_required(VERSION 3.25)
foreach(_var DEPLOY OUT VERSION ICON SITE HELP UPDATE CONTACT COMMENTS WIXL WIXL_HEAT)
  if(NOT DEFINED ${_var})
    message(FATAL_ERROR "msi.cmake: ${_var} is not set")
  endif()
endforeach()
if(NOT VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.[0-9]+$")
  message(FATAL_ERROR "msi.cmake: VERSION is not a.b.c.d: ${VERSION}")
endif()
# Every installed build of the same first three fields is an older one, whatever its fourth.
math(EXPR _next_patch "${CMAKE_MATCH_3} + 1")
set(_upgrade_below ${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${_next_patch})
if(NOT EXISTS ${DEPLOY}/Dornvale.exe)
  message(FATAL_ERROR "${DEPLOY} holds no Dornvale.exe: build the deploy target first")
endif()

# The list goes to wixl-heat top folder first, then each subfolder, so that each folder is one
# directory entry. Component and file ids are hashes of the paths and their component codes are
# derived from the installed paths: the same file keeps its codes from one version to the next.
get_filename_component(_work ${OUT} DIRECTORY)
file(GLOB_RECURSE _files LIST_DIRECTORIES false RELATIVE ${DEPLOY} ${DEPLOY}/*)
set(_top)
set(_sub)
foreach(_file ${_files})
  if(_file MATCHES "/")
    list(APPEND _sub ${_file})
  else()
    list(APPEND _top ${_file})
  endif()
endforeach()
list(SORT _top)
list(SORT _sub)
set(_list "")
foreach(_file ${_top} ${_sub})
  string(APPEND _list "${DEPLOY}/${_file}\n")
endforeach()
file(WRITE ${_work}/msi-files.txt "${_list}")
# In KiB, as the uninstall entry gives it.
set(_bytes 0)
foreach(_file ${_files})
  file(SIZE ${DEPLOY}/${_file} _size)
  math(EXPR _bytes "${_bytes} + ${_size}")
endforeach()
math(EXPR _kib "(${_bytes} + 1023) / 1024")
execute_process(
  COMMAND ${WIXL_HEAT} -p ${DEPLOY}/ --directory-ref INSTALLDIR --component-group ProgramFiles
          --var var.Deploy --win64
  INPUT_FILE ${_work}/msi-files.txt OUTPUT_FILE ${_work}/Files.wxs COMMAND_ERROR_IS_FATAL ANY)

# wixl finds sources only by paths relative to the folder it runs in.
file(RELATIVE_PATH _icon ${DEPLOY} ${ICON})
execute_process(
  COMMAND ${WIXL} -a x64 -D Win64=yes -D Version=${VERSION} -D Deploy=. -D Icon=${_icon}
          -D UpgradeBelow=${_upgrade_below} -D EstimatedSize=${_kib} -D SiteAddress=${SITE}
          -D HelpAddress=${HELP} -D UpdateAddress=${UPDATE} -D Contact=${CONTACT}
          "-D" "Comments=${COMMENTS}" -o ${OUT}.part ${CMAKE_CURRENT_LIST_DIR}/Dornvale.wxs
          ${_work}/Files.wxs
  WORKING_DIRECTORY ${DEPLOY} COMMAND_ERROR_IS_FATAL ANY)
# Only a whole installer takes the place of the last one.
file(RENAME ${OUT}.part ${OUT})
