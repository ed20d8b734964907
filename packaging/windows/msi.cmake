# Builds the Windows installer from the deploy folder: every file in it, in the same folders.
#   cmake -DDEPLOY=<deploy folder> -DOUT=<file.msi> -DVERSION=a.b.c.d -DICON=<.ico>
#         -DSITE=<address> -DWIXL=<wixl> -DWIXL_HEAT=<wixl-heat> -P msi.cmake
cmake_minimum_required(VERSION 3.25)
foreach(_var DEPLOY OUT VERSION ICON SITE WIXL WIXL_HEAT)
  if(NOT DEFINED ${_var})
    message(FATAL_ERROR "msi.cmake: ${_var} is not set")
  endif()
endforeach()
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
execute_process(
  COMMAND ${WIXL_HEAT} -p ${DEPLOY}/ --directory-ref INSTALLDIR --component-group ProgramFiles
          --var var.Deploy --win64
  INPUT_FILE ${_work}/msi-files.txt OUTPUT_FILE ${_work}/Files.wxs COMMAND_ERROR_IS_FATAL ANY)

# wixl finds sources only by paths relative to the folder it runs in.
file(RELATIVE_PATH _icon ${DEPLOY} ${ICON})
execute_process(
  COMMAND ${WIXL} -a x64 -D Win64=yes -D Version=${VERSION} -D Deploy=. -D Icon=${_icon}
          -D SiteAddress=${SITE} -o ${OUT}.part ${CMAKE_CURRENT_LIST_DIR}/Dornvale.wxs
          ${_work}/Files.wxs
  WORKING_DIRECTORY ${DEPLOY} COMMAND_ERROR_IS_FATAL ANY)
# Only a whole installer takes the place of the last one.
file(RENAME ${OUT}.part ${OUT})
