# The Windows installer, made with wixl from the deploy folder:
#   cmake --build <build folder> --target msi    ->  <build folder>/packaging/Dornvale-<version>.msi
# TDV_MSI_COMMAND makes it from the folder as it is, without laying the folder out again.
set(TDV_MSI_FILE ${CMAKE_BINARY_DIR}/packaging/Dornvale-${PROJECT_VERSION}.msi)
if(NOT TARGET deploy)
  return()
endif()
# The deploy target lays the folder out there; the variable naming it belongs to its own folder.
if(NOT TDV_DEPLOY_DIR)
  set(TDV_DEPLOY_DIR ${CMAKE_BINARY_DIR}/deploy)
endif()
find_program(TDV_WIXL wixl)
find_program(TDV_WIXL_HEAT wixl-heat)
if(NOT TDV_WIXL OR NOT TDV_WIXL_HEAT)
  message(WARNING "wixl and wixl-heat (Debian package wixl) are missing: no Windows installer")
  set(TDV_WIXL wixl)
  set(TDV_WIXL_HEAT wixl-heat)
endif()
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
set(TDV_MSI_COMMAND
    ${CMAKE_COMMAND} -DDEPLOY=${TDV_DEPLOY_DIR} -DOUT=${TDV_MSI_FILE} -DVERSION=${PROJECT_VERSION}
    -DICON=${PROJECT_SOURCE_DIR}/resources/windows/Dornvale.ico -DSITE=${MakerSiteAddress}
    # The uninstall entry's help is the online help, which the Help menu opens without a help file.
    -DHELP=${MakerSiteAddress}Onlinehelp/index.html
    # The update page that Check for Updates opens, and the support address of the About window.
    -DUPDATE=${MakerSiteAddress}update.html?v=${TDV_VERSION_SHORT} -DCONTACT=${SupportMailAddress}
    "-DCOMMENTS=Named configuration profiles for the Tarnwick companion programs"
    -DWIXL=${TDV_WIXL} -DWIXL_HEAT=${TDV_WIXL_HEAT} -P ${CMAKE_CURRENT_LIST_DIR}/msi.cmake)
add_custom_target(msi COMMAND ${TDV_MSI_COMMAND} COMMENT "Making ${TDV_MSI_FILE}" VERBATIM)
add_dependencies(msi deploy)
