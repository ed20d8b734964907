# The program's version and names as build data, for the code and the Windows resources alike.
set(TDV_PRODUCT_NAME "Tarnwick Dornvale")
set(TDV_VERSION_SHORT "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/tdv_version.h.in ${CMAKE_BINARY_DIR}/generated/tdv_version.h
               @ONLY)
add_library(tdv_version INTERFACE)
target_include_directories(tdv_version INTERFACE ${CMAKE_BINARY_DIR}/generated)
# The Windows manifest carries the version too; the resource compiler finds it in the same folder.
configure_file(${CMAKE_CURRENT_LIST_DIR}/../resources/windows/Dornvale.manifest.in
               ${CMAKE_BINARY_DIR}/generated/Dornvale.manifest @ONLY)
# The version a package carries: a.b.c for a release, a.b.c.d for its hotfixes, so that a hotfix
# sorts above the release it mends wherever versions are compared field by field.
if(PROJECT_VERSION_TWEAK EQUAL 0)
  set(TDV_PACKAGE_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH})
else()
  set(TDV_PACKAGE_VERSION ${PROJECT_VERSION})
endif()
