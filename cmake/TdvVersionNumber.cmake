# The program's version, read before project() by every build of it: a.b.c.d, where a hotfix of
# a.b.c raises only d. Everything that shows or packs a version takes it from here. A build of
# another version is configured with -DTDV_VERSION=a.b.c.d; without it, a build folder follows
# this file, whatever version it was configured with before.
if(NOT DEFINED TDV_VERSION)
  set(TDV_VERSION 6.14.0.0)
endif()
if(NOT TDV_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "TDV_VERSION is not a.b.c.d: ${TDV_VERSION}")
endif()
