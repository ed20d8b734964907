# Run by CPack on the staged package tree before it packs it: strips every ELF file as Debian's
# dh_strip does, with the toolchain's .comment and .note sections, which lintian counts as
# unneeded, and for shared objects the symbols that no one links against.
file(GLOB_RECURSE _files LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(_file ${_files})
  if(IS_SYMLINK ${_file})
    continue()
  endif()
  file(READ ${_file} _magic LIMIT 4 HEX)
  if(NOT _magic STREQUAL "7f454c46")
    continue()
  endif()
  set(_args --remove-section=.comment --remove-section=.note)
  if(_file MATCHES "\\.so(\\.[0-9]+)*$")
    list(APPEND _args --strip-unneeded)
  endif()
  execute_process(COMMAND ${CPACK_TDV_STRIP} ${_args} ${_file} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
