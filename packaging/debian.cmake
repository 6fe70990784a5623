# The Debian package: `cpack` in the build folder makes checklist_<version>_<arch>.deb there,
# from what the install rules put in /usr.

set(CPACK_GENERATOR DEB)
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_VENDOR "The checklist authors")
# There is no list address yet; the reserved .invalid domain says so rather than inventing one.
set(CPACK_PACKAGE_CONTACT "The checklist authors <checklist@authors.invalid>")
# The long description, in lines that fit the 80 columns of a package listing.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "checklist shows three things to buy under the question \"What should we buy at"
  "the market?\". Move over them with the arrow keys or j and k, tick them with"
  "Enter or Space, and quit with q. It draws inline, where the cursor stands,"
  "redraws in place, and leaves the last list on the screen with the prompt under"
  "it.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# Everything cpack makes stays in the build folder, wherever it is run from.
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# Depends follows the link: dpkg-shlibdeps names the packages of the shared libraries the
# program loads, and none when it is linked statically.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian_layout.cmake)
include(CPack)
