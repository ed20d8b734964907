# The Debian package: `cpack -G DEB` in a build folder packs what the install rules install, under
# /usr, with the dependencies that dpkg-shlibdeps reads off the binaries.
include(GNUInstallDirs)
set(TDV_DEB_NAME tarnwick-dornvale)
set(TDV_DEB_DOC ${CMAKE_INSTALL_DATADIR}/doc/${TDV_DEB_NAME})
set(TDV_DEB_SOURCE ${CMAKE_CURRENT_LIST_DIR})
# 6.14.0 for 6.14.0.0, and 6.14.0.1 for its first hotfix, which apt then takes as the newer.
set(TDV_DEB_VERSION ${TDV_PACKAGE_VERSION})

# What Debian asks of every package beside the program: the copyright, a change log in its own
# format and a manual page for each program on PATH, compressed without a time stamp so that two
# builds give the same bytes.
configure_file(${TDV_DEB_SOURCE}/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
configure_file(${TDV_DEB_SOURCE}/Dornvale.1 ${CMAKE_BINARY_DIR}/packaging/Dornvale.1 COPYONLY)
find_program(TDV_GZIP gzip REQUIRED)
set(_docs ${CMAKE_BINARY_DIR}/packaging/changelog ${CMAKE_BINARY_DIR}/packaging/Dornvale.1)
list(TRANSFORM _docs APPEND .gz OUTPUT_VARIABLE _gz)
add_custom_command(OUTPUT ${_gz} COMMAND ${TDV_GZIP} -9nkf ${_docs} DEPENDS ${_docs} VERBATIM)
add_custom_target(tdv_deb_docs ALL DEPENDS ${_gz})
install(FILES ${TDV_DEB_SOURCE}/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${TDV_DEB_DOC})
install(FILES ${CMAKE_BINARY_DIR}/packaging/Dornvale.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The archives' own type, which the desktop entry names, so that a file manager opens an archive
# with the program; the desktop's MIME database takes it in through dpkg's trigger.
install(FILES ${PROJECT_SOURCE_DIR}/resources/linux/example.tarnwick.dornvale.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
# bash finds a command's completion by the command's name, when it is first completed.
install(FILES ${TDV_DEB_SOURCE}/Dornvale.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME Dornvale)
# zsh and fish look in their vendor folders, which Debian's zsh and fish put on their paths.
install(FILES ${TDV_DEB_SOURCE}/Dornvale.zsh-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions RENAME _Dornvale)
install(FILES ${TDV_DEB_SOURCE}/Dornvale.fish
        DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${TDV_DEB_NAME})
set(CPACK_PACKAGE_VENDOR Tarnwick)
set(CPACK_PACKAGE_VERSION ${TDV_DEB_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "named configuration profiles for the Tarnwick companion programs")
# One line each, as Debian shows them; a line of its own with a dot is an empty line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Tarnwick Dornvale keeps named profiles of the configuration files of the five"
    "Tarnwick companion programs: Kaleth, Trennic, Morvand, Quilby and Panodrel,"
    "which run under Wine."
    "."
    "For each companion it saves the current configuration as a profile under a"
    "name, loads a saved profile in its place, deletes profiles, and resets the"
    "companion to its defaults. It leaves a companion's files alone while that"
    "companion runs.")
list(JOIN CPACK_DEBIAN_PACKAGE_DESCRIPTION "\n" CPACK_DEBIAN_PACKAGE_DESCRIPTION)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tarnwick <${SupportMailAddress}>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${MakerSiteAddress})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
find_program(TDV_DPKG dpkg REQUIRED)
execute_process(COMMAND ${TDV_DPKG} --print-architecture OUTPUT_VARIABLE TDV_DEB_ARCH
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${TDV_DEB_ARCH})
set(CPACK_DEBIAN_FILE_NAME ${TDV_DEB_NAME}_${TDV_DEB_VERSION}_${TDV_DEB_ARCH}.deb)
set(TDV_DEB_FILE ${CMAKE_BINARY_DIR}/packaging/${CPACK_DEBIAN_FILE_NAME})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Links from the About window open in the desktop's browser and mail program; the companions
# whose files the program keeps are Windows programs.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS wine)
set(CPACK_PRE_BUILD_SCRIPTS ${TDV_DEB_SOURCE}/strip.cmake)
set(CPACK_TDV_STRIP ${CMAKE_STRIP})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Folders as Debian has them, whatever the umask of whoever packs.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
include(CPack)
